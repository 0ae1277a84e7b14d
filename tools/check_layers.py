#!/usr/bin/env python3
"""Layer check: the includes must follow the link graph CMake declares.

1. A file may include our headers only from its own target and from the targets it links (and
   what those export publicly; a PRIVATE link is not passed on).
2. The sandbox's framework (sandbox/core) includes no sandbox subsystem.
3. Product code never includes test or check code (nor the test framework).

Usage: check_layers.py SOURCE_DIR build/layer_graph.json   (exit 1 with one line per fault)
"""
import json
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)
SCANNED = ("client", "sandbox", "src", "host", "tools", "bench", "tests", "print-agent")
TEST_NAME = re.compile(r"(_test\.(cpp|hpp)|test_support\.hpp|screen_test\.hpp|_testing\.hpp)$")
LINK_ONLY = re.compile(r"^\$<LINK_ONLY:(.+)>$")


def is_test_code(path):
    return bool(TEST_NAME.search(path)) or path.startswith(("tests/", "bench/"))


def load_graph(graph_file):
    with open(graph_file, encoding="utf-8") as f:
        graph = json.load(f)
    owners = {}  # file -> set of targets listing it
    for name, t in graph.items():
        for s in t["sources"]:
            owners.setdefault(s, set()).add(name)
    return graph, owners


def allowed_targets(graph, target, cache={}):
    """The target itself, what it links, and what those export publicly (transitively)."""
    if target in cache:
        return cache[target]
    seen = {target}
    todo = [l for l in graph[target]["links"] if l in graph]
    while todo:
        t = todo.pop()
        if t in seen:
            continue
        seen.add(t)
        for l in graph[t]["interface"]:
            if not LINK_ONLY.match(l) and l in graph:
                todo.append(l)
    cache[target] = seen
    return seen


def owner_of(path, graph, owners):
    """Targets a file belongs to: listed as a source; a header by its .cpp, else by its folder."""
    if path in owners:
        return owners[path]
    stem, _ = os.path.splitext(path)
    for ext in (".cpp", ".cc", ".c"):
        if stem + ext in owners:
            return owners[stem + ext]
    folder = os.path.dirname(path)
    while folder:
        found = set()
        for src, targets in owners.items():
            if os.path.dirname(src) == folder:
                found |= {t for t in targets if graph[t]["type"] != "EXECUTABLE"}
        if found:
            return found
        folder = os.path.dirname(folder)
    return set()


def resolve(root, including, name):
    for candidate in (name, os.path.join(os.path.dirname(including), name)):
        full = os.path.normpath(os.path.join(root, candidate))
        if os.path.isfile(full):
            return os.path.relpath(full, root)
    return None


def files_to_scan(root):
    for top in SCANNED:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for n in names:
                if n.endswith((".cpp", ".hpp", ".h", ".cc")):
                    yield os.path.relpath(os.path.join(dirpath, n), root)


def check(root, graph, owners):
    faults = []
    for path in sorted(files_to_scan(root)):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        test_code = is_test_code(path)
        mine = owner_of(path, graph, owners)
        for m in INCLUDE.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            bracket, name = m.group(1), m.group(2)
            where = f"{path}:{line}"
            if bracket == "<":
                if not test_code and name.split("/")[0] in ("gtest", "gmock", "benchmark"):
                    faults.append(f"{where}: product code includes the test framework <{name}>")
                continue
            target = resolve(root, path, name)
            if target is None:
                continue  # generated or system header
            if not test_code and is_test_code(target):
                faults.append(f"{where}: product code includes test or check code \"{name}\"")
                continue
            if path.startswith("sandbox/core/") and target.startswith("sandbox/") \
                    and not target.startswith("sandbox/core/"):
                faults.append(f"{where}: the sandbox framework includes a subsystem \"{name}\"")
                continue
            # Test support headers are checked where they are used: their includer links what
            # they need.
            if not mine or (test_code and not path.endswith(".cpp")):
                continue
            theirs = owner_of(target, graph, owners)
            if not theirs or theirs & mine:
                continue
            if not all(theirs & allowed_targets(graph, t) for t in mine):
                faults.append(f"{where}: \"{name}\" belongs to {'/'.join(sorted(theirs))}, "
                              f"which {'/'.join(sorted(mine))} does not link")
    return faults


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    root, graph_file = sys.argv[1], sys.argv[2]
    graph, owners = load_graph(graph_file)
    faults = check(root, graph, owners)
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) break the layers.")
        return 1
    print("Layers respected.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
