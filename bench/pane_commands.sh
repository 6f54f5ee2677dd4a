#!/usr/bin/env bash
# The whole program: `orvane run -- true` against the stand-in server, from
# start to the command's exit status. Median from hyperfine; the server
# started here is stopped on exit.
set -euo pipefail
source "$(dirname "$0")/lib/standin.sh"

"$client" server start >/dev/null
hyperfine -N --warmup 5 --runs 50 --export-json "$work/run.json" -n "orvane run -- true" "$client run -- true"

python3 - "$work/run.json" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f'{r["command"]}: median {r["median"] * 1000:.1f} ms')
PY
