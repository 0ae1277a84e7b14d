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
skip() { echo "SKIP: $*"; exit 77; }

for tool in cupsd lpstat lpadmin lpinfo; do
  command -v "$tool" >/dev/null 2>&1 || [[ -x /usr/sbin/$tool ]] || skip "$tool is not installed"
done
PATH=$PATH:/usr/sbin
[[ -e /usr/lib/cups/backend/cups-pdf ]] || skip "the cups-pdf backend is not installed"

started_pid=""
added_queue=0
marker=""
cleanup() {
  local rc=$?
  [[ -n $marker ]] && rm -f "$marker"
  if [[ $added_queue == 1 ]]; then lpadmin -x "$queue" 2>/dev/null || true; fi
  if [[ -n $started_pid ]]; then
    kill "$started_pid" 2>/dev/null || true
    wait "$started_pid" 2>/dev/null || true
  fi
  exit "$rc"
}
trap cleanup EXIT

scheduler_running() { lpstat -r 2>/dev/null | grep -q "scheduler is running"; }

if ! scheduler_running; then
  [[ $(id -u) == 0 ]] || skip "cupsd is not running and only root can start it"
  # In the foreground and in the background, so we know exactly which
  # process to stop afterwards.
  cupsd -f >/dev/null 2>&1 &
  started_pid=$!
  for _ in $(seq 1 50); do
    scheduler_running && break
    kill -0 "$started_pid" 2>/dev/null || { started_pid=""; skip "cupsd exited at start-up"; }
    sleep 0.2
  done
  scheduler_running || skip "cupsd did not answer within 10 s"
fi

if ! lpstat -v "$queue" >/dev/null 2>&1; then
  [[ $(id -u) == 0 ]] || skip "queue $queue is missing and only root can add it"
  ppd_dir=/usr/share/ppd/cups-pdf
  model=$(lpinfo -m 2>/dev/null | awk '/cups-pdf\/CUPS-PDF_opt\.ppd/ {print $1; exit}')
  if [[ -n $model ]]; then
    lpadmin -p "$queue" -E -v cups-pdf:/ -m "$model"
  elif [[ -f $ppd_dir/CUPS-PDF_opt.ppd ]]; then
    lpadmin -p "$queue" -E -v cups-pdf:/ -P "$ppd_dir/CUPS-PDF_opt.ppd"
  else
    skip "no cups-pdf PPD found"
  fi
  added_queue=1
fi
# Poppler's PostScript keeps the text as text (Ghostscript's turns it into outlines), so the
# printed file can be read back.
lpadmin -p "$queue" -o pdftops-renderer-default=pdftops 2>/dev/null || true
cupsenable "$queue" 2>/dev/null || true
cupsaccept "$queue" 2>/dev/null || true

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
  command -v pdftotext >/dev/null 2>&1 || skip "pdftotext is not installed"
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
