#!/usr/bin/env bash
# Desktop start to the page ready in the main window, against a bare WebKitGTK window
# on a static page, measured in the same run (alternating, medians, ratio of medians).
# usage: bench/desktop_startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-9}
app="$build/src/quillmar"
bare="$build/bench/bare_webkit"

display=""
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do [ -e /tmp/.X11-unix/X$n ] || { display=":$n"; break; }; done
  Xvfb "$display" -screen 0 1400x900x24 >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  export DISPLAY=$display
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
fi
export XDG_DATA_HOME=$(mktemp -d)

wall_ms() {  # from starting the process to its "ready-at" stamp (the main page has loaded)
  local t0 ready
  t0=$(date +%s%N)
  ready=$("$@" 2>/dev/null | awk '/^ready-at /{print $2}')
  echo $(((ready - t0) / 1000000))
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

wall_ms "$app" --exit-when-ready >/dev/null; wall_ms "$bare" >/dev/null  # warm-up
a=(); b=()
for _ in $(seq "$runs"); do
  a+=("$(wall_ms "$app" --exit-when-ready)")
  b+=("$(wall_ms "$bare")")
done
ma=$(printf '%s\n' "${a[@]}" | median)
mb=$(printf '%s\n' "${b[@]}" | median)
echo "quillmar (ms): ${a[*]}"
echo "bare webkit (ms): ${b[*]}"
awk -v a="$ma" -v b="$mb" 'BEGIN { printf "median quillmar %.0f ms, bare %.0f ms, ratio %.2f (target <= 1.30)\n", a, b, a / b }'
rm -rf "$XDG_DATA_HOME"
