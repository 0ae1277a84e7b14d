#!/usr/bin/env bash
# Configures (once) and builds everything, or only the targets named (bash scripts/build.sh quillmar).
# PRESET=ci turns warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${PRESET:-default}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/quillmar-ccache}
# Lets ccache keep objects compiled with the precompiled headers.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
if [ ! -f build/CMakeCache.txt ]; then
  cmake --preset "$preset"
else
  # Keep the one build folder; switch only the warning mode and the debug information (the test
  # run needs no debugger and compiles about a quarter faster without it; the optimisation stays,
  # since GCC's warnings depend on it).
  werror=OFF; flags="-O2 -g -DNDEBUG"
  if [ "$preset" = ci ]; then werror=ON; flags="-O2 -g0 -DNDEBUG"; fi
  cmake -S . -B build -DQM_WERROR=$werror "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build --parallel "$(nproc)" "${targets[@]}"
