#!/usr/bin/env bash
# `orvane ls --json` against the stand-in server holding 100 workspaces of
# 10 single-pane tabs (1,000 panes), beside `tmux list-panes -a -F` with the
# same fields on a private tmux server holding 100 sessions of 10 windows
# (1,000 panes). Time from hyperfine (one run, both commands), peak RSS of
# each client from GNU time. Everything started here is stopped on exit.
set -euo pipefail
source "$(dirname "$0")/lib/standin.sh"
source "$(dirname "$0")/lib/peak_rss.sh"
fill=$BUILD_DIR/bench/bench_fill_layout
workspaces=${WORKSPACES:-100}
tabs=${TABS:-10}
sock=orvane-bench-$$
cleanup() {
  "$client" server stop >/dev/null 2>&1 || true
  tmux -L "$sock" kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"$client" server start >/dev/null
"$fill" "$workspaces" "$tabs"

# tmux: one session per workspace, one window per tab.
tmux -L "$sock" -f /dev/null new-session -d -s ws-0 -x 80 -y 24 -c /tmp "sleep 100000"
tmux -L "$sock" set -g remain-on-exit on >/dev/null
for ((w = 0; w < workspaces; w++)); do
  ((w == 0)) || tmux -L "$sock" new-session -d -s "ws-$w" -x 80 -y 24 -c /tmp "sleep 100000"
  for ((t = 1; t < tabs; t++)); do tmux -L "$sock" new-window -d -t "ws-$w" -c /tmp "sleep 100000"; done
done
format='#{session_id} #{session_name} #{window_index} #{window_active} #{pane_id} #{pane_current_path}'

orvane_panes=$("$client" ls --json | python3 -c 'import json,sys; print(sum(w["panes"] for w in json.load(sys.stdin)["workspaces"]))')
tmux_panes=$(tmux -L "$sock" list-panes -a -F "$format" | wc -l)
echo "orvane: $orvane_panes panes; tmux: $tmux_panes panes"

hyperfine -N --warmup 5 --runs 50 --export-json "$work/ls.json" \
  -n "orvane ls --json" "$client ls --json" \
  -n "tmux list-panes -a -F" "tmux -L $sock list-panes -a -F '$format'"

orvane_rss=$(peak_rss "$client" ls --json)
tmux_rss=$(peak_rss tmux -L "$sock" list-panes -a -F "$format")

python3 - "$work/ls.json" "$orvane_rss" "$tmux_rss" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
o, t = results["orvane ls --json"], results["tmux list-panes -a -F"]
for r in (o, t):
    print(f'{r["command"]}: mean {r["mean"] * 1000:.2f} ms, median {r["median"] * 1000:.2f} ms')
print(f'time ratio orvane/tmux (median): {o["median"] / t["median"]:.2f}')
orss, trss = int(sys.argv[2]), int(sys.argv[3])
print(f'peak RSS: orvane {orss} KiB, tmux client {trss} KiB, ratio {orss / trss:.2f}')
PY
