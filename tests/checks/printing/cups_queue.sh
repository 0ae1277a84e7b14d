# Sourced by the scripts that print on a cups-pdf virtual printer:
#   cups_queue_up QUEUE    starts cupsd when it is not running (needs root) and adds the
#                          cups-pdf queue when missing; exits 77 (skip) when this machine cannot.
#   cups_queue_down        undoes what cups_queue_up did; call it from the EXIT trap.
# shellcheck shell=bash

PATH=$PATH:/usr/sbin
cups_started_pid=""
cups_added_queue=""

cups_skip() { echo "SKIP: $*"; exit 77; }
cups_scheduler_running() { lpstat -r 2>/dev/null | grep -q "scheduler is running"; }

cups_queue_up() {
  local queue=$1 tool model ppd_dir=/usr/share/ppd/cups-pdf
  for tool in cupsd lpstat lpadmin lpinfo; do
    command -v "$tool" >/dev/null 2>&1 || cups_skip "$tool is not installed"
  done
  [[ -e /usr/lib/cups/backend/cups-pdf ]] || cups_skip "the cups-pdf backend is not installed"

  if ! cups_scheduler_running; then
    [[ $(id -u) == 0 ]] || cups_skip "cupsd is not running and only root can start it"
    # In the foreground and in the background, so we know exactly which process to stop.
    cupsd -f >/dev/null 2>&1 &
    cups_started_pid=$!
    for _ in $(seq 1 50); do
      cups_scheduler_running && break
      kill -0 "$cups_started_pid" 2>/dev/null || { cups_started_pid=""; cups_skip "cupsd exited at start-up"; }
      sleep 0.2
    done
    cups_scheduler_running || cups_skip "cupsd did not answer within 10 s"
  fi

  if ! lpstat -v "$queue" >/dev/null 2>&1; then
    [[ $(id -u) == 0 ]] || cups_skip "queue $queue is missing and only root can add it"
    model=$(lpinfo -m 2>/dev/null | awk '/cups-pdf\/CUPS-PDF_opt\.ppd/ {print $1; exit}')
    if [[ -n $model ]]; then
      lpadmin -p "$queue" -E -v cups-pdf:/ -m "$model"
    elif [[ -f $ppd_dir/CUPS-PDF_opt.ppd ]]; then
      lpadmin -p "$queue" -E -v cups-pdf:/ -P "$ppd_dir/CUPS-PDF_opt.ppd"
    else
      cups_skip "no cups-pdf PPD found"
    fi
    cups_added_queue=$queue
  fi
  # Poppler's PostScript keeps the text as text (Ghostscript's turns it into outlines), so the
  # printed file can be read back.
  lpadmin -p "$queue" -o pdftops-renderer-default=pdftops 2>/dev/null || true
  cupsenable "$queue" 2>/dev/null || true
  cupsaccept "$queue" 2>/dev/null || true
}

cups_queue_down() {
  if [[ -n $cups_added_queue ]]; then lpadmin -x "$cups_added_queue" 2>/dev/null || true; fi
  if [[ -n $cups_started_pid ]]; then
    kill "$cups_started_pid" 2>/dev/null || true
    wait "$cups_started_pid" 2>/dev/null || true
  fi
}
