#!/usr/bin/env bash
# clang-tidy over the project's sources (slow; not part of the test run).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/compile_commands.json ] || bash scripts/build.sh
git ls-files '*.cpp' | grep -v '_test.cpp$' | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet
