#!/usr/bin/env bash
# Peak memory and time of `orvane capture` against stand-in replays that draw
# far more than they send: a 65535 x 65535 window with repeat (REP) rows or a
# character in the last column of every row, at 111,000 and 8,192 bytes, and
# 750,000 bytes of one-byte snapshots in that window. The stand-in writes
# each replay (fault modes vast-repeat, vast-moves, tiny-segments); nothing
# is stored. Prints, per replay, the exit status, peak RSS, wall time, bytes
# printed and the client's last standard-error line.
#   BUILD_DIR=build bench/capture_memory.sh [CLIENT]
# CLIENT (default: the build's orvane) lets an older client run on the same
# replays.
set -euo pipefail
source "$(dirname "$0")/lib/standin.sh"
subject=${1:-$client}

"$client" server start >/dev/null
pane=$("$client" --json new | python3 -c 'import json, sys; print(json.load(sys.stdin)["pane"])')

printf '%-26s %6s %12s %9s %14s  %s\n' replay status "peak RSS" time printed "standard error"
for replay in "vast-repeat 111000" "vast-moves 111000" "vast-repeat 8192" "vast-moves 8192" \
              "tiny-segments 750000"; do
  echo "Observe $replay" >"$orvane_CONFIG_DIR/standin-faults"
  status=0
  /usr/bin/time -f '%M %e' -o "$work/time" "$subject" capture "%$pane" --plain --scrollback \
    >"$work/out" 2>"$work/err" || status=$?
  read -r peak_kib seconds < <(tail -n 1 "$work/time")
  printf '%-26s %6s %9s MB %7s s %14s  %s\n' "$replay" "$status" "$((peak_kib / 1024))" "$seconds" \
    "$(stat -c %s "$work/out")" "$(tail -n 1 "$work/err")"
done
rm -f "$orvane_CONFIG_DIR/standin-faults"
