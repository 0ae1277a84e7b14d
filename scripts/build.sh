#!/usr/bin/env bash
# Configures (once) and builds. PRESET=ci turns warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${PRESET:-default}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/quillmar-ccache}
if [ ! -f build/CMakeCache.txt ]; then
  cmake --preset "$preset"
else
  # Keep the one build folder; switch only the warning mode.
  werror=OFF; [ "$preset" = ci ] && werror=ON
  cmake -S . -B build -DQM_WERROR=$werror >/dev/null
fi
cmake --build build --parallel "$(nproc)"
