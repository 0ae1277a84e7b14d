#!/usr/bin/env bash
# Kills the desktop (SIGKILL) at random points while it saves sales offline, while it sends
# them and while it refills its catalogue; after each kill the local store must be sound and
# hold every sale the cashier was told was saved. At the end each sale is in the service once.
#
#   crash_test.sh PATH/TO/crash_check [ROUNDS]
set -euo pipefail
bin=${1:?usage: crash_test.sh PATH/TO/crash_check [ROUNDS]}
rounds=${2:-12}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
saved="$dir/saved.txt"
touch "$saved"
RANDOM=7

"$bin" prepare "$dir/desk"

# Runs a mode for a random 0.3–1.5 s, then kills it without warning.
kill_during() {
  local mode=$1 out=$2
  "$bin" "$mode" "$dir/desk" >>"$out" 2>>"$dir/stderr.log" &
  local pid=$!
  sleep "$(printf '0.%03d' $((300 + RANDOM % 700)))"
  (( RANDOM % 2 )) && sleep 0.5
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

for ((i = 1; i <= rounds; i++)); do
  for mode in sell upload refill; do
    out=/dev/null
    [[ $mode == sell ]] && out=$saved
    kill_during "$mode" "$out"
    # A line cut by the kill is not a sale the cashier saw.
    if ! "$bin" verify "$dir/desk" <(grep -E '^SAVED B001-[0-9]{8}$' "$saved"); then
      echo "FAIL after killing $mode in round $i"
      tail -n 20 "$dir/stderr.log" || true
      exit 1
    fi
  done
done
echo "ok   $(grep -c '^SAVED' "$saved") sales told saved survived $((rounds * 3)) kills"
"$bin" finish "$dir/desk"
