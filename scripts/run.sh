#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quillmar on the built-in sandbox service:
# the desktop window when there is a display, otherwise the web server for browsers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only the program (the test script builds the tests and benchmarks), with the test run's flags so
# that the two commands share one build instead of rebuilding each other's.
PRESET=ci bash scripts/build.sh quillmar
app=build/src/quillmar
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QM_WEB:-}" != 1 ]; then
  echo "Abriendo Quillmar (ventana de escritorio)…"
  exec "$app" --sandbox "$@"
fi
listen=${QM_LISTEN:-127.0.0.1:8080}
echo "Sin pantalla: Quillmar se abre como servidor web. Abre en tu navegador la dirección que aparece abajo."
exec "$app" serve --sandbox --listen "$listen" "$@"
