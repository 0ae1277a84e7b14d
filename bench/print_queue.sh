#!/usr/bin/env bash
# Time for a sale's ticket to reach the printer queue, on a cups-pdf queue held (disabled) for
# the run so that no job is rendered meanwhile; the jobs are cancelled afterwards.
#
#   print_queue.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: print_queue.sh BUILD_DIR}
queue=QuillmarBench
# shellcheck source=tests/checks/printing/cups_queue.sh
source "$(dirname "$0")/../tests/checks/printing/cups_queue.sh"
done_queue() {
  local rc=$?
  cancel -a "$queue" 2>/dev/null || true
  cups_queue_down
  exit "$rc"
}
trap done_queue EXIT
cups_queue_up "$queue"
cupsdisable "$queue"
"$build/bench/print_queue" "$queue"
