#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test:
# unit and integration tests (CTest, in parallel), then the browser and desktop tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "== Formato"
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror
echo "== Compilación"
PRESET=ci bash scripts/build.sh
echo "== Pruebas unitarias y de integración"
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600
echo "== Pruebas en el navegador y en la ventana de escritorio"
QM_BUILD_DIR="$PWD/build" node --test --test-concurrency=1 tests/e2e/
echo "Todas las pruebas pasaron."
