#!/usr/bin/env bash
# How long the local server commands take against the stand-in server:
# `orvane server start` from nothing running until the first version probe
# is answered (the command returns only then), and `orvane server restart`
# handing the running server over to a new image in place. Medians from
# hyperfine; every server started here is stopped on exit.
set -euo pipefail
source "$(dirname "$0")/lib/standin.sh"

hyperfine -N --warmup 3 --runs 30 --export-json "$work/start.json" \
  --prepare "$client server stop" \
  -n "orvane server start" "$client server start"

"$client" server start >/dev/null
hyperfine -N --warmup 3 --runs 30 --export-json "$work/restart.json" \
  -n "orvane server restart (in place)" "$client server restart"

python3 - "$work/start.json" "$work/restart.json" <<'PY'
import json, sys
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        print(f'{r["command"]}: median {r["median"] * 1000:.1f} ms')
PY
