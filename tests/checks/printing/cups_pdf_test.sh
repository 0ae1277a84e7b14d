#!/usr/bin/env bash
# Prints a real job on a cups-pdf virtual printer and checks the PDF it writes.
#
#   cups_pdf_test.sh PATH/TO/CHECK
#
# CHECK QUEUE prints one job on the queue; each "EXPECT text" line it writes names a text the
# printed PDF must hold (read with pdftotext).
#
# Starts cupsd when it is not running (needs root) and stops it again at the
# end; adds the QuillmarPDF queue when missing and removes it again. Exit 77
# (skip) when this machine cannot run the scheduler or has no cups-pdf.
# ${HOME} and ${USER} in single quotes below are cups-pdf's own placeholders.
# shellcheck disable=SC2016
set -euo pipefail

check_bin=${1:?usage: cups_pdf_test.sh PATH/TO/cups_print_check}
queue=QuillmarPDF

# shellcheck source=tests/checks/printing/cups_queue.sh
source "$(dirname "$0")/cups_queue.sh"
marker=""
cleanup() {
  local rc=$?
  [[ -n $marker ]] && rm -f "$marker"
  cups_queue_down
  exit "$rc"
}
trap cleanup EXIT
cups_queue_up "$queue"

# Where cups-pdf writes: "Out" for a known user (${HOME} and ${USER} are the
# job owner's), "AnonDirName" for anonymous jobs.
conf=/etc/cups/cups-pdf.conf
conf_value() { sed -n "s/^[[:space:]]*$1[[:space:]]\{1,\}//p" "$conf" 2>/dev/null | tail -n 1; }
user=$(id -un)
home=$(getent passwd "$user" | cut -d: -f6)
out_dir=$(conf_value Out)
out_dir=${out_dir:-'${HOME}/PDF'}
out_dir=${out_dir//'${HOME}'/$home}
out_dir=${out_dir//'${USER}'/$user}
anon_dir=$(conf_value AnonDirName)
anon_dir=${anon_dir:-/var/spool/cups-pdf/ANONYMOUS}
echo "cups-pdf output folders: $out_dir $anon_dir"

marker=$(mktemp)
touch -d '1 second ago' "$marker"

check_out=$("$check_bin" "$queue") || { echo "$check_out"; exit 1; }
echo "$check_out"

new_pdf=""
for _ in $(seq 1 60); do
  new_pdf=$(find "$out_dir" "$anon_dir" -maxdepth 1 -type f -name '*.pdf' -newer "$marker" 2>/dev/null | head -n 1 || true)
  [[ -n $new_pdf ]] && break
  sleep 0.5
done
if [[ -z $new_pdf ]]; then
  echo "FAIL no new PDF in $out_dir or $anon_dir within 30 s"
  lpstat -W all -o "$queue" || true
  tail -n 20 /var/log/cups/error_log 2>/dev/null || true
  exit 1
fi
echo "ok   cups-pdf wrote $new_pdf"
if [[ $(head -c 4 "$new_pdf") != "%PDF" ]]; then
  echo "FAIL $new_pdf does not start with %PDF"
  exit 1
fi
echo "ok   it starts with %PDF"
# The check may name texts the printed document must hold.
if grep -q '^EXPECT ' <<<"$check_out"; then
  command -v pdftotext >/dev/null 2>&1 || cups_skip "pdftotext is not installed"
  printed_text=$(pdftotext -layout "$new_pdf" - 2>/dev/null)
  while read -r _ expected; do
    if grep -qF -- "$expected" <<<"$printed_text"; then
      echo "ok   the printed document holds $expected"
    else
      echo "FAIL the printed document lacks $expected"
      echo "$printed_text"
      exit 1
    fi
  done < <(grep '^EXPECT ' <<<"$check_out")
fi
rm -f "$new_pdf"
