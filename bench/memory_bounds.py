#!/usr/bin/env python3
"""Peak memory and time of whole `orvane` commands facing hostile servers.

Each row sets the stand-in server up (its fault file, the canned replies that
this script's generators write, links), runs one command of the built client
and prints its peak resident memory (from GNU time), its wall time, its exit
status and its error line. Every row must end within its time, under its
memory, with status 0 or 1 and at most one "orvane: " line; the script exits
1 when one does not.

    BUILD_DIR=build bench/memory_bounds.py [ROW-SUBSTRING...]

The replies are generated here each run, into a temporary directory, never
stored. To add a case, add a Row: a fault file, the files it needs (canned
replies, links, anything a mode reads) as generator functions, and the
command's arguments.
"""

import os
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Callable, Dict, List

MiB = 1 << 20
# The largest payload a frame may carry, less room for a control body's
# header.
FRAME_MAX = 64 * MiB - 64

# ---------------------------------------------------------------------------
# Generators: each returns the JSON text of one reply of about `size` bytes.


def fill(size: int, head: str, tail: str, *makers: Callable[[int], str], between: str = "") -> str:
    """`head`, a comma-separated list of items per maker (item i made from
    i), the lists joined by `between`, then `tail`: as many items as keep the
    whole within `size` bytes."""
    lists, used, i = [[] for _ in makers], len(head) + len(tail) + len(between) * (len(makers) - 1), 0
    while True:
        made = [make(i) for make in makers]
        cost = sum(len(m) + 1 for m in made)
        if used + cost > size:
            break
        for items, m in zip(lists, made):
            items.append(m)
        used += cost
        i += 1
    return head + between.join(",".join(items) for items in lists) + tail


def empty_workspaces(size: int) -> str:
    """A machine tree of workspaces that give no field at all: each one is a
    whole record with a fresh id made from three bytes."""
    return fill(size, '{"ok":{"machine_tree":{"workspaces":[', '],"panes":[]}}}', lambda i: "{}")


def one_pane_tabs(size: int) -> str:
    """A machine tree of one workspace whose tabs each hold one pane, with a
    record per pane: the pane listing's worst case for lookups."""
    return fill(size, '{"ok":{"machine_tree":{"workspaces":[{"tabs":[', "]}}}",
                lambda i: '{"root":{"Leaf":{"pane":%d}}}' % i, lambda i: '{"id":%d,"live":true}' % i,
                between=']}],"panes":[')


def pane_list(size: int) -> str:
    """The pane socket's list of running panes, each as short as a record can
    be written (its array form)."""
    return fill(size, "[", "]", lambda i: '[%d,null,"",null,true]' % i)


def procs(size: int) -> str:
    """A pane's processes, each in its shortest array form."""
    return fill(size, '{"procs":[', '],"ports":[],"probe":{"state":"ok"}}', lambda i: '[1,"",0]')


# ---------------------------------------------------------------------------
# Rows


@dataclass
class Row:
    name: str
    args: List[str]
    faults: str = ""
    # Files of the server's configuration directory, made when the row runs.
    files: Dict[str, Callable[[], str]] = field(default_factory=dict)
    memory_mb: int = 512
    seconds: float = 60.0


def canned(request: str, generate: Callable[[int], str], size: int) -> Dict[str, Callable[[], str]]:
    return {"canned-" + request: lambda: generate(size)}


# A link the client may route through; the route's own faults decide the rest.
FAR_LINK = {"links": lambda: "u@far:22 - ssh\n"}

ROWS = [
    Row("ls: 1 MiB of empty workspaces", ["ls"], "machine_get canned\n",
        canned("machine_get", empty_workspaces, MiB), memory_mb=100),
    Row("ls --json: 1 MiB of empty workspaces", ["ls", "--json"], "machine_get canned\n",
        canned("machine_get", empty_workspaces, MiB), memory_mb=100),
    Row("ls --json: 512 KiB of empty workspaces", ["ls", "--json"], "machine_get canned\n",
        canned("machine_get", empty_workspaces, MiB // 2)),
    Row("ls: 64 MiB of empty workspaces", ["ls"], "machine_get canned\n",
        canned("machine_get", empty_workspaces, FRAME_MAX)),
    Row("pane ls: 1 MiB tree of one-pane tabs", ["pane", "ls"], "machine_get canned\n",
        canned("machine_get", one_pane_tabs, MiB), memory_mb=100),
    Row("pane ls: 64 MiB tree of one-pane tabs", ["pane", "ls"], "machine_get canned\n",
        canned("machine_get", one_pane_tabs, FRAME_MAX)),
    Row("ls: 64 MiB tree of one-pane tabs", ["ls", "--json"], "machine_get canned\n",
        canned("machine_get", one_pane_tabs, FRAME_MAX)),
    Row("pane ls --all: 1 MiB pane list", ["pane", "ls", "--all"], "List canned\n",
        canned("List", pane_list, MiB), memory_mb=100),
    # Near the largest replies that are still held: what rendering adds.
    Row("pane ls --all: 12 MiB pane list", ["pane", "ls", "--all"], "List canned\n",
        canned("List", pane_list, 12 * MiB)),
    Row("pane ls --all --json: 12 MiB pane list", ["pane", "ls", "--all", "--json"], "List canned\n",
        canned("List", pane_list, 12 * MiB)),
    Row("pane ls --all: 64 MiB pane list", ["pane", "ls", "--all"], "List canned\n",
        canned("List", pane_list, FRAME_MAX)),
    Row("pane ls --all --json: 64 MiB pane list", ["pane", "ls", "--all", "--json"], "List canned\n",
        canned("List", pane_list, FRAME_MAX)),
    Row("procs: 1 MiB of processes", ["procs", "%1"], "QueryProcs canned\n",
        canned("QueryProcs", procs, MiB), memory_mb=100),
    Row("procs --json: 6 MiB of processes", ["procs", "%1", "--json"], "QueryProcs canned\n",
        canned("QueryProcs", procs, 6 * MiB)),
    Row("procs: 55 MB of processes", ["procs", "%1"], "QueryProcs canned\n",
        canned("QueryProcs", procs, 55_000_000)),
    Row("procs --json: 55 MB of processes", ["procs", "%1", "--json"], "QueryProcs canned\n",
        canned("QueryProcs", procs, 55_000_000)),
    # The negotiation's own limit is 60 s: these end just after it.
    Row("-m status: a mismatch prompt every second", ["-m", "u@far:22", "status"], "route prompt-every 1000\n",
        FAR_LINK, seconds=65),
    Row("-m status: a flood of prompts naming new hosts", ["-m", "u@far:22", "status"], "route prompt-flood\n",
        FAR_LINK, seconds=65),
]

# ---------------------------------------------------------------------------


def run_row(row: Row, client: str, config: str, env: Dict[str, str], scratch: str) -> bool:
    made = []
    for name, generate in row.files.items():
        path = os.path.join(config, name)
        with open(path, "w") as f:
            f.write(generate())
        made.append(path)
    with open(os.path.join(config, "standin-faults"), "w") as f:
        f.write(row.faults)
    timing = os.path.join(scratch, "time")
    started = time.monotonic()
    try:
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", timing, client, *row.args], env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=max(120, 2 * row.seconds))
        status, stderr = done.returncode, done.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired as expired:
        status, stderr = None, (expired.stderr or b"").decode(errors="replace")
    took = time.monotonic() - started
    for path in made:
        os.remove(path)
    peak_mb = 0.0
    try:
        with open(timing) as f:
            # GNU time adds a line of its own when the command was killed.
            peak_mb = int(f.read().split()[-1]) / 1024
    except (OSError, ValueError, IndexError):
        pass
    error_lines = [line for line in stderr.splitlines() if line.startswith("orvane: ")]
    ok = (status in (0, 1) and len(error_lines) <= 1 and peak_mb <= row.memory_mb and took <= row.seconds)
    line = error_lines[0] if error_lines else ""
    if len(line) > 90:
        line = line[:87] + "..."
    print(f"{'ok  ' if ok else 'FAIL'} {row.name:<48} status {status!s:>4}  {peak_mb:7.1f} MB "
          f"(<= {row.memory_mb})  {took:6.2f} s  {line}", flush=True)
    return ok


def main() -> int:
    build = os.environ.get("BUILD_DIR")
    if not build:
        print("set BUILD_DIR to a release build directory", file=sys.stderr)
        return 2
    client = os.path.join(build, "cli", "orvane")
    server = os.path.join(build, "standin", "server", "orvane-server")
    wanted = sys.argv[1:]
    rows = [r for r in ROWS if not wanted or any(w in r.name for w in wanted)]
    with tempfile.TemporaryDirectory() as work:
        config = os.path.join(work, "config")
        os.makedirs(config)
        env = dict(os.environ, orvane_CONFIG_DIR=config, orvane_SERVER_EXE=server)
        for var in ("orvane_PANE", "orvane_WS"):
            env.pop(var, None)
        subprocess.run([client, "server", "start"], env=env, check=True, stdout=subprocess.DEVNULL)
        try:
            results = [run_row(r, client, config, env, work) for r in rows]
        finally:
            subprocess.run([client, "server", "stop"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
