#!/usr/bin/env python3
"""An amplification search: whole `orvane` commands facing a hostile server.

For every command that prints what a server sends, this script generates
reply *shapes*, not only sizes: one long string referenced by many rows, one
long cell in a column above many short rows (in every table column a server
fills), many leaves, deep trees, long lists of tiny items, two lists that a
command joins, empty and tiny replay segments, editing sequences on the
largest grid, events larger than the queue read while standard output stays
unread. Each shape runs in the text form and with --json, against a server
written here in Python that speaks the pane and control protocols on the
sockets of a private configuration directory and counts every byte it sends.

Per command and shape it prints the bytes received, the exit status, the peak
resident memory (GNU time's %M), the wall time and the seconds per MB
received, the bytes printed and the error line, and checks:
  - peak RSS at most 64 MiB plus 8 bytes per byte received, and never above
    512 MB;
  - wall time at most 2 s per MB received, a reply under 1 MB counting as
    1 MB, and under 15 s whenever at most 64 MiB were received (cases that
    wait on a deadline or on unread output have their own bound instead);
  - status 0 or 1 with at most one "orvane: " line on standard error;
  - --json with status 0 prints a JSON value (events: one per line);
  - what a listing prints from one reply is at most 64 MiB.
Every run is killed after --kill seconds, or as soon as its resident memory
passes --rss-kill MiB, and then counts as a failure. At the end it prints,
per command, the worst ratio of peak RSS (above the client's own, measured
first on a tiny reply) to bytes received; it exits 1 when any figure fails.

    BUILD_DIR=build taskset -c 0-6 bench/memory_bounds.py [--quick] [--kill S] [--rss-kill MIB] [FILTER...]

--quick runs every shape at small sizes (a smoke run of a couple of minutes,
without the route cases, which wait out a 60 s limit by design); the default
full mode runs the sizes of the measured faults and the largest a frame
allows. FILTER words keep the cases whose "command: shape" line holds one of
them; --list prints the cases without running them. The filter "one long"
keeps the shapes of one long cell or text among short rows.
"""

import argparse
import base64
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from typing import Callable, Dict, List, Optional, Tuple

MiB = 1 << 20
MAX_FRAME = 64 * MiB
# The largest control reply: a frame less the body's 12-byte header.
CONTROL_MAX = MAX_FRAME - 12
PRINT_MAX = 64 * MiB
# The time bound of a case that waits on nothing: wall seconds per MB
# received, a reply under 1 MB counting as 1 MB.
SECONDS_PER_MB = 2.0
# The client's peak RSS on a tiny reply, measured first: the ratios count
# what a reply adds to it.
BASELINE_MB = 0.0

WS = "00000000-0000-4000-8000-000000000001"

# ---------------------------------------------------------------------------
# Frames (a 32-bit little-endian length, a kind byte, the payload)


def frame(kind: int, payload: bytes) -> bytes:
    return struct.pack("<IB", len(payload), kind) + payload


def control_body(req_id: int, text: bytes) -> bytes:
    return struct.pack("<QI", req_id, len(text)) + text


def recv_exact(sock: socket.socket, n: int) -> bytes:
    parts, left = [], n
    while left:
        chunk = sock.recv(min(left, 1 << 20))
        if not chunk:
            raise EOFError
        parts.append(chunk)
        left -= len(chunk)
    return b"".join(parts)


def read_frame(sock: socket.socket) -> Tuple[int, bytes]:
    length, kind = struct.unpack("<IB", recv_exact(sock, 5))
    return kind, recv_exact(sock, length)


# ---------------------------------------------------------------------------
# Shapes. Each generator returns JSON text of about `size` bytes at most.


def items(size: int, head: str, tail: str, make: Callable[[int], str], sep: str = ",") -> str:
    """`head`, as many items make(0), make(1)... as fit in `size`, `tail`."""
    widest = max(len(make(i)) for i in (0, 255, 10 ** 9)) + len(sep)
    n = max(1, (size - len(head) - len(tail)) // widest)
    return head + sep.join(make(i) for i in range(n)) + tail


def count_fitting(size: int, per_item: int) -> int:
    return max(1, size // per_item)


def machine(workspaces: str, panes: str = "") -> str:
    return '{"ok":{"machine_tree":{"workspaces":[%s],"panes":[%s]}}}' % (workspaces, panes)


def workspace(tabs: str, fields: str = '"name":"w"') -> str:
    return '{"id":"%s",%s,"tabs":[%s]}' % (WS, fields, tabs)


def tab(root: str, fields: str = "") -> str:
    return '{%s"root":%s}' % (fields, root)


def leaf(pane: int) -> str:
    return '{"Leaf":{"pane":%d}}' % pane


def split(a: str, b: str) -> str:
    return '{"Split":{"axis":"horizontal","a":%s,"b":%s}}' % (a, b)


def balanced(first: int, count: int) -> str:
    """A split tree over the leaves first .. first+count-1, as even as can be."""
    if count == 1:
        return leaf(first)
    half = count // 2
    return split(balanced(first, half), balanced(first + half, count - half))


def comb(first: int, depth: int) -> str:
    """A tree `depth` splits deep, each split's first child a leaf."""
    node = leaf(first + depth)
    for d in range(depth - 1, -1, -1):
        node = split(leaf(first + d), node)
    return node


def record(pane: int) -> str:
    return '{"id":%d,"live":true}' % pane


class Layout:
    """A machine whose first workspace is WS, with the fields `fields`, and
    that workspace's own tree: the two replies `ws tree` joins. `others` are
    the machine's further workspaces."""

    def __init__(self, tabs: List[str], records: List[str], fields: str = '"name":"w"',
                 others: Tuple[str, ...] = ()):
        self.workspace = workspace(",".join(tabs), fields)
        self.others = others
        self.records = ",".join(records)

    def machine(self) -> str:
        return machine(",".join((self.workspace, *self.others)), self.records)

    def tree(self) -> str:
        return '{"ok":{"workspace_tree":%s}}' % self.workspace


def shared_cwd(size: int) -> Layout:
    """One pane record whose working directory fills the reply, held by a
    thousand one-leaf tabs per MB."""
    tabs = max(1, size // 1000)
    cwd = "/" + "d" * max(1, size - tabs * 30 - 200)
    return Layout([tab(leaf(0))] * tabs, ['{"id":0,"cwd":"%s","live":true}' % cwd])


def one_pane_tabs(size: int) -> Layout:
    n = count_fitting(size, len('{"root":{"Leaf":{"pane":1000000}}},{"id":1000000,"live":true},'))
    return Layout([tab(leaf(i)) for i in range(n)], [record(i) for i in range(n)])


def many_leaves(n: int) -> Layout:
    """One tab of n leaves and n pane records: the join of leaves to records."""
    return Layout([tab(balanced(0, n))], [record(i) for i in range(n)])


def deep_trees(size: int) -> Layout:
    """Tabs of split trees as deep as the JSON depth limit lets them be."""
    depth = 55
    one = len(comb(1_000_000, depth)) + depth * len(record(1_000_000))
    tabs = count_fitting(size, one)
    return Layout([tab(comb(t * (depth + 1), depth)) for t in range(tabs)],
                  [record(i) for i in range(tabs * (depth + 1))])


# One long cell: a text of half the reply in one row, and as many short rows
# as the other half holds, whose cells after the long one are empty, absent
# or short. A printer that pads every cell to its column's width and only
# then cuts the trailing blanks pays the long cell's width on every row.


def half(size: int) -> str:
    return "x" * (size // 2)


def short_items(size: int, make: Callable[[int], str]) -> List[str]:
    """As many items make(1), make(2)... as fit in `size` bytes with their commas."""
    widest = max(len(make(i)) for i in (1, 255, 10 ** 6)) + 1
    return [make(i) for i in range(1, count_fitting(size, widest) + 1)]


def long_cell(size: int, head: str, long_item: str, short_item: Callable[[int], str], tail: str) -> str:
    """`head`, `long_item` holding half of `size`, short items, `tail`."""
    return items(size, head + long_item % half(size) + ",", tail, short_item)


def one_pane_workspaces(size: int) -> Tuple[str, ...]:
    return tuple(short_items(size, lambda i: '{"tabs":[%s]}' % tab(leaf(i))))


def long_workspace_name(size: int) -> Layout:
    return Layout([tab(leaf(0))], [], '"name":"%s"' % half(size), one_pane_workspaces(size // 2))


def long_attached_host(size: int) -> Layout:
    return Layout([tab(leaf(0))], [], '"attachment":{"hostname":"%s"}' % half(size), one_pane_workspaces(size // 2))


def long_tab_field(field_name: str) -> Callable[[int], Layout]:
    return lambda size: Layout([tab(leaf(0), '"%s":"%s",' % (field_name, half(size)))]
                               + short_items(size // 2, lambda i: tab(leaf(i))), [])


def long_record_cwd(size: int) -> Layout:
    n = count_fitting(size // 2, len(tab(leaf(10 ** 6))) + len(record(10 ** 6)) + 2)
    return Layout([tab(leaf(i)) for i in range(n)],
                  ['{"id":0,"cwd":"%s","live":true}' % half(size)] + [record(i) for i in range(1, n)])


# One long text that every row refers to.


def name_held_by_every_pane(size: int) -> Layout:
    return Layout(short_items(size // 2, lambda i: tab(leaf(i))), [], '"name":"%s"' % half(size))


def title_labelling_every_tab(size: int) -> Layout:
    n = count_fitting(size // 2, len(tab(leaf(0))) + 1)
    return Layout([tab(leaf(0))] * n, ['{"id":0,"title":"%s","live":true}' % half(size)])


def hello_with_build(size: int) -> str:
    return ('{"control_version":9,"protocol_version":6,"build":"%s","separator":"/","home":"/"}'
            % ("b" * max(1, size - 100)))


def empty_workspaces(size: int) -> str:
    return items(size, '{"ok":{"machine_tree":{"workspaces":[', '],"panes":[]}}}', lambda i: "{}")


def pane_list(size: int) -> str:
    return items(size, "[", "]", lambda i: '[%d,null,"",null,true]' % i)


def shared_cwd_list(size: int) -> str:
    """Pane infos whose working directories take the whole reply: fewer, longer rows."""
    cwd = "/" + "d" * (MiB - 64)
    return items(size, "[", "]", lambda i: '[%d,"%s","",null,true]' % (i, cwd))


def tiny_procs(size: int) -> str:
    return items(size, '{"procs":[', '],"ports":[],"probe":{"state":"ok"}}', lambda i: '[1,"",0]')


def deep_procs(size: int) -> str:
    """A process tree of depth 255, over and over: each line indented by its depth."""
    return items(size, '{"procs":[', '],"ports":[],"probe":{"state":"ok"}}', lambda i: '[1,"",%d]' % (i % 256))


def named_deep_procs(size: int) -> str:
    """The same tree with 4-byte names: fewer entries than empty names give,
    but each as costly to lay out."""
    return items(size, '{"procs":[', '],"ports":[],"probe":{"state":"ok"}}', lambda i: '[1,"nnnn",%d]' % (i % 256))


def tiny_ports(size: int) -> str:
    return items(size, '{"procs":[],"ports":[', '],"probe":{"state":"ok"}}', lambda i: '[1,1,""]')


def agent_states(count: int, first: int = 0) -> str:
    return '{"ok":{"agent_states":[%s]}}' % ",".join("[%d,null,[]]" % (first + i) for i in range(count))


def tiny_agent_states(size: int) -> str:
    return items(size, '{"ok":{"agent_states":[', "]}}", lambda i: "[%d,null,[]]" % i)


def small_agent_states(size: int) -> str:
    """States that name their agent and carry a short message."""
    return items(size, '{"ok":{"agent_states":[', "]}}",
                 lambda i: '[%d,"Claude",{"message":"mmmmmmmmmmmmmmmm"}]' % i)


def small_routes(size: int) -> str:
    return items(size, '{"ok":{"routes":[', "]}}", lambda i: '["kkkkkkkkkkkkkkkk%d","ssh",true]' % i)


def tiny_routes(size: int) -> str:
    return items(size, '{"ok":{"routes":[', "]}}", lambda i: '["","",false]')


def long_routes(size: int) -> str:
    key = "k" * (MiB - 64)
    return items(size, '{"ok":{"routes":[', "]}}", lambda i: '["%s%d","ssh",true]' % (key, i % 10))


def long_status(size: int) -> str:
    return ('{"ok":{"status":{"pid":1,"uptime_secs":1,"panes":1,"control_version":9,"protocol_version":6,'
            '"build":"%s","socket":"/s"}}}' % ("b" * max(1, size - 200)))


# Replays: the frames a pane's observer receives, as (piece, times) pairs.
Replay = List[Tuple[bytes, int]]


def size_frame(cols: int, rows: int) -> bytes:
    return frame(9, json.dumps({"cols": cols, "rows": rows, "cell_w": 8, "cell_h": 16},
                               separators=(",", ":")).encode())


def snapshots(count: int, each: bytes) -> Replay:
    return [(size_frame(120, 30), 1), (frame(2, each), count)]


def tiny_on_vast(count: int) -> Replay:
    return [(size_frame(65535, 65535), 1), (frame(2, b"x"), count)]


def control_bytes(size: int) -> Replay:
    return [(size_frame(120, 30), 1), (frame(2, b"\x01" * size), 1)]


def row_edits(count: int) -> Replay:
    """A full row on the widest grid, then `count` inserts and deletes of one
    character at its start: each moves the whole row."""
    edits = b"\x1b[@\x1b[P" * (count // 2)
    return [(size_frame(65535, 65535), 1), (frame(2, b"x\x1b[65534b\r" + edits), 1)]


# Events pushed on the control connection, as JSON texts.


def watch_event(path_bytes: int) -> bytes:
    return b'{"watch":{"id":1,"paths":["' + b"p" * path_bytes + b'"]}}'


def git_chunk_event(size: int) -> bytes:
    """Output of a streamed git run: base64 of bytes whose text form lists
    each byte's value."""
    return b'{"git_chunk":{"id":1,"bytes":"' + base64.b64encode(b"\xff" * (size // 4 * 3)) + b'"}}'


def tiny_paths_event(size: int) -> bytes:
    n = max(1, (size - 40) // 3)
    return b'{"watch":{"id":1,"paths":[' + b",".join([b'""'] * n) + b"]}}"


def tiny_values_event(size: int) -> bytes:
    n = max(1, (size - 40) // 2)
    return b'{"agent_status":{"pane_id":1,"json":[' + b",".join([b"0"] * n) + b"]}}"


# ---------------------------------------------------------------------------
# Cases


@dataclass
class Case:
    command: str
    shape: str
    args: List[str]
    # The server's hello on the control connection, as JSON text.
    hello: Optional[Callable[[], str]] = None
    # Control replies by request wire name, as JSON text.
    control: Dict[str, Callable[[], str]] = field(default_factory=dict)
    # Pane replies by request kind: (reply kind, JSON payload).
    pane: Dict[int, Tuple[int, Callable[[], str]]] = field(default_factory=dict)
    replay: Optional[Callable[[], Replay]] = None
    # Events pushed after the handshake: (JSON text, times); the connection
    # closes once they are all out.
    events: Optional[Callable[[], List[Tuple[bytes, int]]]] = None
    # Seconds standard output stays unread.
    hold: float = 0.0
    # Route prompts flooded at a client whose answers are never read.
    route: Optional[str] = None
    # Own time bound for the cases that wait on purpose.
    seconds: Optional[float] = None
    stream: bool = False

    @property
    def title(self) -> str:
        return f"{self.command}: {self.shape}"


def with_json(command: str, shape: str, args: List[str], **kw) -> List[Case]:
    return [Case(command, shape, args, **kw), Case(command + " --json", shape, ["--json", *args], **kw)]


def human(n: float) -> str:
    for unit, scale in (("GB", 1e9), ("MB", 1e6), ("KB", 1e3)):
        if n >= scale:
            return f"{n / scale:.1f} {unit}"
    return f"{int(n)} B"


# Every cached result, dropped once both forms of a case have run.
CACHES: List[List[object]] = []


def cached(make: Callable[[], object]) -> Callable[[], object]:
    """A generator whose result both forms of a case share."""
    box: List[object] = []
    CACHES.append(box)

    def get():
        if not box:
            box.append(make())
        return box[0]
    return get


def build_cases(quick: bool) -> List[Case]:
    big = [MiB] if quick else [MiB, 16 * MiB]
    largest = [] if quick else [CONTROL_MAX]
    cases: List[Case] = []

    def layout_cases(name: str, make: Callable[[int], Layout], sizes: List[int], commands: List[str],
                     label: Callable[[int], str] = human):
        for size in sizes:
            layout = cached(lambda s=size: make(s))
            machine_get = cached(lambda layout=layout: layout().machine())
            tree = cached(lambda layout=layout: layout().tree())
            shape = name.format(label(size))
            for command in commands:
                control = {"machine_get": machine_get}
                args = command.split()
                if command in ("ws tree", "tab ls"):
                    args.append(WS)
                if command == "ws tree":
                    control["workspace_tree"] = tree
                cases.extend(with_json(command, shape, args, control=control))

    listings = ["ls", "ws tree", "tab ls", "pane ls"]
    # One long string referenced by many rows (1 MB: a 1 MB cwd, 1,000 tabs).
    layout_cases("one cwd held by every tab, {}", shared_cwd, [MiB // 16] if quick else [MiB], listings)
    layout_cases("one-leaf tabs, a record each, {}", one_pane_tabs, big + largest, listings)
    layout_cases("one tab of {0} leaves, {0} records", many_leaves, [50_000] if quick else [50_000, 200_000],
                 listings, label="{:,}".format)
    layout_cases("split trees 55 deep, {}", deep_trees, big, listings)
    # One long cell in a column, short rows below it; one long text every row
    # refers to. A text copied per row costs a memory copy a row, which takes
    # a larger reply to show.
    long_sizes = [MiB // 4] if quick else [MiB, 4 * MiB]
    held_sizes = [MiB // 4] if quick else [MiB, 16 * MiB]
    # The commands are those that print the long text.
    for name, make, sizes, commands in (
            ("one long workspace name, one-pane workspaces", long_workspace_name, long_sizes,
             ["ls", "ws tree", "pane ls"]),
            ("one long attached host, one-pane workspaces", long_attached_host, long_sizes, ["ls"]),
            ("one long tab name, one-pane tabs", long_tab_field("name"), long_sizes, ["ws tree", "tab ls"]),
            ("one long tab group, one-pane tabs", long_tab_field("sidebar_group"), long_sizes, ["ws tree", "tab ls"]),
            ("one long cwd, one-pane tabs", long_record_cwd, long_sizes, ["ws tree", "tab ls", "pane ls"]),
            ("one long workspace name held by every pane", name_held_by_every_pane, held_sizes, listings),
            ("one long pane title labelling every tab", title_labelling_every_tab, held_sizes, listings)):
        layout_cases(name + ", {}", make, sizes, commands)
    for size in big + largest:
        cases.extend(with_json("ls", f"empty workspaces, {human(size)}", ["ls"],
                               control={"machine_get": cached(lambda s=size: empty_workspaces(s))}))

    empty_machine = lambda: machine("")  # noqa: E731
    for size in big + largest:
        cases.extend(with_json("pane ls --all", f"tiny pane infos, {human(size)}", ["pane", "ls", "--all"],
                               control={"machine_get": empty_machine},
                               pane={7: (7, cached(lambda s=size: pane_list(s)))}))
    for size in [MiB] if quick else [MiB, 16 * MiB]:
        cases.extend(with_json("pane ls --all", f"1 MB cwd per info, {human(size)}", ["pane", "ls", "--all"],
                               control={"machine_get": empty_machine},
                               pane={7: (7, cached(lambda s=size: shared_cwd_list(s)))}))
    # Listed panes joined with the leaves that hold them.
    for n in [15_000] if quick else [15_000, 200_000]:
        layout = cached(lambda n=n: many_leaves(n))
        joined_list = cached(lambda layout=layout: "[%s]" % ",".join(
            '[%d,null,"",null,true]' % i for i in range(layout().records.count('"id"'))))
        cases.extend(with_json("pane ls --all", f"{n:,} leaves joined with {n:,} infos",
                               ["pane", "ls", "--all"],
                               control={"machine_get": cached(lambda layout=layout: layout().machine())},
                               pane={7: (7, joined_list)}))

    # procs: tiny entries, a tree of depth 255, tiny ports.
    proc_sizes = [MiB] if quick else [MiB, 14 * MiB, 55 * MiB]
    for name, make in (("tiny processes", tiny_procs), ("process tree of depth 255", deep_procs),
                       ("process tree of depth 255, 4-byte names", named_deep_procs), ("tiny ports", tiny_ports)):
        for size in big if name in ("tiny ports", "process tree of depth 255, 4-byte names") else proc_sizes:
            cases.extend(with_json("procs", f"{name}, {human(size)}", ["procs", "%1"],
                                   pane={50: (50, cached(lambda s=size, m=make: m(s)))}))

    # agents: N panes joined with N states of other panes.
    for n in [5_000] if quick else [10_000, 30_000, 60_000]:
        cases.extend(with_json("agents", f"{n} panes, {n} states of other panes", ["agents"],
                               control={"agent_states": cached(lambda n=n: agent_states(n, first=n)),
                                        "machine_get": cached(lambda n=n: machine(
                                            "", ",".join(record(i) for i in range(n))))}))
    for size in big:
        cases.extend(with_json("agents", f"tiny agent states, {human(size)}", ["agents"],
                               control={"agent_states": cached(lambda s=size: tiny_agent_states(s)),
                                        "machine_get": empty_machine}))
        cases.extend(with_json("agents", f"small agent states, {human(size)}", ["agents"],
                               control={"agent_states": cached(lambda s=size: small_agent_states(s)),
                                        "machine_get": empty_machine}))

    routes_one = lambda: '{"ok":{"routes":[]}}'  # noqa: E731
    status_one = lambda: long_status(100)  # noqa: E731
    for size in big + largest:
        cases.extend(with_json("machine ls", f"tiny routes, {human(size)}", ["machine", "ls"],
                               control={"routes": cached(lambda s=size: tiny_routes(s))}))
        cases.extend(with_json("doctor", f"tiny routes, {human(size)}", ["doctor"],
                               control={"routes": cached(lambda s=size: tiny_routes(s)), "status": status_one}))
    for size in big:
        cases.extend(with_json("machine ls", f"1 MB route keys, {human(size)}", ["machine", "ls"],
                               control={"routes": cached(lambda s=size: long_routes(s))}))
        cases.extend(with_json("machine ls", f"small routes, {human(size)}", ["machine", "ls"],
                               control={"routes": cached(lambda s=size: small_routes(s))}))
        cases.extend(with_json("doctor", f"small routes, {human(size)}", ["doctor"],
                               control={"routes": cached(lambda s=size: small_routes(s)), "status": status_one}))
    for size in big + largest:
        cases.extend(with_json("status", f"one long build text, {human(size)}", ["status"],
                               control={"status": cached(lambda s=size: long_status(s))}))
        cases.extend(with_json("doctor", f"one long build text, {human(size)}", ["doctor"],
                               control={"status": cached(lambda s=size: long_status(s)), "routes": routes_one}))

    # One long cell in a column, short rows below it: (command, shape, head
    # of the reply, the long item, a short item, tail, the replies it goes in).
    procs_tail = '],"probe":{"state":"ok"}}'
    long_cells = (
        ("pane ls --all", "one long cwd, short pane infos", "[", '[0,"%s","",null,true]',
         lambda i: '[%d,null,"",null,true]' % i, "]",
         lambda make: dict(control={"machine_get": empty_machine}, pane={7: (7, make)})),
        ("agents", "one long message, states without one", '{"ok":{"agent_states":[',
         '[0,"Claude",{"message":"%s"}]', lambda i: "[%d,null,[]]" % i, "]}}",
         lambda make: dict(control={"agent_states": make, "machine_get": empty_machine})),
        ("procs", "one long process name, FG empty", '{"procs":[', '[1,"%s",0]', lambda i: '[1,"",0]',
         '],"ports":[' + procs_tail, lambda make: dict(pane={50: (50, make)})),
        ("procs", "one long port name, short ports", '{"procs":[],"ports":[', '[1,1,"%s"]', lambda i: '[1,1,""]',
         procs_tail, lambda make: dict(pane={50: (50, make)})),
        ("machine ls", "one long route key, short routes", '{"ok":{"routes":[', '["%s","ssh",true]',
         lambda i: '["","",false]', "]}}", lambda make: dict(control={"routes": make})),
        ("machine ls", "one long route kind, short routes", '{"ok":{"routes":[', '["k","%s",true]',
         lambda i: '["","",false]', "]}}", lambda make: dict(control={"routes": make})),
    )
    for size in long_sizes:
        for command, shape, head, long_item, short_item, tail, replies in long_cells:
            make = cached(lambda s=size, h=head, li=long_item, si=short_item, t=tail: long_cell(s, h, li, si, t))
            args = command.split() + (["%1"] if command == "procs" else [])
            cases.extend(with_json(command, f"{shape}, {human(size)}", args, **replies(make)))
        # The report's rows are fixed; the hello's build is the one cell a server fills at length.
        cases.extend(with_json("doctor", f"one long build in the hello, {human(size)}", ["doctor"],
                               hello=cached(lambda s=size: hello_with_build(s)),
                               control={"status": status_one, "routes": routes_one}))

    # capture: empty and 1-byte segments, control bytes, row edits.
    segment_counts = [1_000_000] if quick else [10_000_000, 40_000_000]
    for n in segment_counts:
        cases.extend(with_json("capture", f"{n:,} empty snapshots", ["capture", "%1"],
                               replay=lambda n=n: snapshots(n, b"")))
    for n in [1_000_000] if quick else [10_000_000]:
        cases.extend(with_json("capture", f"{n:,} 1-byte snapshots", ["capture", "%1"],
                               replay=lambda n=n: snapshots(n, b"x")))
        cases.extend(with_json("capture --plain", f"{n:,} 1-byte snapshots on the largest grid",
                               ["capture", "%1", "--plain", "--scrollback"], replay=lambda n=n: tiny_on_vast(n)))
    for size in [4 * MiB] if quick else [60 * MiB]:
        cases.extend(with_json("capture", f"{human(size)} of 0x01 bytes", ["capture", "%1"],
                               replay=lambda s=size: control_bytes(s)))
    for n in [200] if quick else [1_000, 20_000]:
        cases.extend(with_json("capture --plain", f"{n:,} ICH/DCH on a 65,535-column row",
                               ["capture", "%1", "--plain"], replay=lambda n=n: row_edits(n)))

    # events: larger than the queue, standard output unread for a while.
    each, hold = (4 * MiB, 2.0) if quick else (60 * MiB, 20.0)
    cases.extend(with_json("events", f"4 watch events of {human(each)}, output unread {hold:.0f} s", ["events"],
                           events=cached(lambda: [(watch_event(each), 4)]), hold=hold, stream=True,
                           seconds=hold + 15))
    tiny, brief = (4 * MiB, 1.0) if quick else (60 * MiB, 5.0)
    cases.extend(with_json("events", f"one git chunk of {human(tiny)}", ["events"],
                           events=cached(lambda: [(git_chunk_event(tiny), 1)]), hold=brief, stream=True,
                           seconds=brief + 15))
    cases.extend(with_json("events", f"one event of {human(tiny)} of empty paths", ["events"],
                           events=cached(lambda: [(tiny_paths_event(tiny), 1)]), hold=brief, stream=True,
                           seconds=brief + 15))
    cases.extend(with_json("events", f"one agent status of {human(tiny)} of tiny values", ["events"],
                           events=cached(lambda: [(tiny_values_event(tiny), 1)]), hold=brief, stream=True,
                           seconds=brief + 15))
    small = 2 * MiB if quick else 64 * MiB
    cases.extend(with_json("events", f"{human(small)} of small events, output unread {brief:.0f} s", ["events"],
                           events=cached(lambda: [(watch_event(100), small // 140)]), hold=brief, stream=True,
                           seconds=brief + 15))

    # Routes: prompts flooded at a client whose answers are never read. The
    # negotiation's limit is 60 s.
    if not quick:
        for prompt in ("auth", "install"):
            cases.append(Case("-m status", f"{prompt} prompts, answers never read",
                              ["-m", "u@far:22", "status"], control={"routes": lambda: (
                                  '{"ok":{"routes":[{"key":"u@far:22","kind":"ssh","connected":true}]}}')},
                              route=prompt, seconds=75))
    return cases


# ---------------------------------------------------------------------------
# The hostile server


AUTH_PROMPT = '{"auth":{"request_id":%d,"prompt":{"Banner":{"text":""}}}}'
INSTALL_PROMPT = ('{"install":{"request_id":%d,"request":{"host":"far","version":"1",'
                  '"asset":"orvane-server-linux-x86_64-musl","source_url":"","remote_path":"",'
                  '"size_bytes":0,"sha256":""}}}')
HELLO_OK = b'{"control_version":9,"protocol_version":6,"build":"bench","separator":"/","home":"/"}'


class Server:
    """Listens on the pane and control sockets of `config` and answers as
    the current case says, counting what it sends."""

    def __init__(self, config: str):
        self.case: Optional[Case] = None
        self.sent = 0
        self.lock = threading.Lock()
        self.done = threading.Event()
        self.listeners = []
        for name in ("daemon.sock", "control.sock"):
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.bind(os.path.join(config, name))
            sock.listen(64)
            self.listeners.append(sock)
            threading.Thread(target=self.accept, args=(sock,), daemon=True).start()

    def start(self, case: Case) -> None:
        self.case, self.sent = case, 0
        self.done.clear()

    def finish(self) -> int:
        self.done.set()
        return self.sent

    def accept(self, listener: socket.socket) -> None:
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def send(self, conn: socket.socket, data: bytes) -> None:
        view = memoryview(data)
        while view:
            if self.done.is_set():
                raise OSError("case over")
            try:
                n = conn.send(view[:1 << 20])
            except socket.timeout:
                continue
            with self.lock:
                self.sent += n
            view = view[n:]

    def serve(self, conn: socket.socket) -> None:
        case = self.case
        conn.settimeout(0.5)
        try:
            kind, payload = self.read(conn)
            if kind == 60:
                self.serve_control(conn, case)
            elif kind == 51 and case.route:
                self.flood_prompts(conn, case.route)
            elif kind == 54 and case.replay:
                for piece, times in case.replay():
                    chunk = piece * max(1, (1 << 20) // len(piece))
                    whole, rest = divmod(times * len(piece), len(chunk))
                    for _ in range(whole):
                        self.send(conn, chunk)
                    self.send(conn, piece * (rest // len(piece)))
                self.wait_close(conn)
            elif kind in case.pane:
                reply_kind, make = case.pane[kind]
                self.send(conn, frame(reply_kind, make().encode()))
                self.wait_close(conn)
            else:
                self.send(conn, frame(8, b'"the benchmark server does not answer that"'))
        except (OSError, EOFError):
            pass
        finally:
            conn.close()

    def read(self, conn: socket.socket) -> Tuple[int, bytes]:
        while True:
            try:
                return read_frame(conn)
            except socket.timeout:
                if self.done.is_set():
                    raise EOFError

    def wait_close(self, conn: socket.socket) -> None:
        while not self.done.is_set():
            try:
                if not conn.recv(1 << 16):
                    return
            except socket.timeout:
                continue

    def serve_control(self, conn: socket.socket, case: Case) -> None:
        self.send(conn, frame(60, case.hello().encode() if case.hello else HELLO_OK))
        if case.events:
            threading.Thread(target=self.push_events, args=(conn, case), daemon=True).start()
        while True:
            kind, payload = self.read(conn)
            if kind not in (61, 62):
                continue
            req_id, n = struct.unpack("<QI", payload[:12])
            request = json.loads(payload[12:12 + n])
            name = request if isinstance(request, str) else next(iter(request))
            make = case.control.get(name)
            text = make().encode() if make else b'{"err":{"kind":"other","msg":"not in this case"}}'
            self.send(conn, frame(61, control_body(req_id, text)))

    def push_events(self, conn: socket.socket, case: Case) -> None:
        try:
            for text, times in case.events():
                event = frame(63, control_body(0, text))
                for _ in range(times):
                    self.send(conn, event)
            conn.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def flood_prompts(self, conn: socket.socket, prompt: str) -> None:
        template = AUTH_PROMPT if prompt == "auth" else INSTALL_PROMPT
        request_id = 0
        while not self.done.is_set():
            request_id += 1
            self.send(conn, frame(52, (template % request_id).encode()))


# ---------------------------------------------------------------------------
# Running one case


@dataclass
class Result:
    case: Case
    received: int
    status: Optional[int]
    peak_mb: float
    seconds: float
    printed: int
    error: str
    failures: List[str]
    killed: str = ""

    @property
    def ratio(self) -> Optional[float]:
        if self.received < 1_000_000:
            return None
        return max(0.0, self.peak_mb - BASELINE_MB) * MiB / self.received

    @property
    def per_mb(self) -> float:
        return self.seconds / max(1.0, self.received / 1e6)


def children(pid: int) -> List[int]:
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def rss_mb(pid: int) -> float:
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def json_ok(path: str, lines: bool) -> bool:
    with open(path, "rb") as f:
        data = f.read()
    try:
        if lines:
            for line in data.splitlines():
                if line.strip():
                    json.loads(line)
        else:
            json.loads(data)
        return True
    except ValueError:
        return False


def run_case(case: Case, server: Server, client: str, env: Dict[str, str], scratch: str, kill_after: float,
             rss_kill: float) -> Result:
    # Everything the server sends is made before the client starts.
    for make in list(case.control.values()) + [m for _, m in case.pane.values()] + [case.events, case.hello]:
        if make:
            make()
    server.start(case)
    timing, out_path = os.path.join(scratch, "time"), os.path.join(scratch, "out")
    out = open(out_path, "wb")
    started = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", timing, client, *case.args], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE if case.hold else out,
                            stderr=subprocess.PIPE)
    errors: List[bytes] = []
    readers = [threading.Thread(target=lambda: errors.append(proc.stderr.read()), daemon=True)]
    if case.hold:
        def drain():
            time.sleep(case.hold)
            while True:
                chunk = proc.stdout.read(1 << 20)
                if not chunk:
                    return
                out.write(chunk)
        readers.append(threading.Thread(target=drain, daemon=True))
    for reader in readers:
        reader.start()
    killed, subject = "", None
    while proc.poll() is None:
        if subject is None:
            found = children(proc.pid)
            subject = found[0] if found else None
        took = time.monotonic() - started
        if subject is not None and not killed:
            if took > kill_after:
                killed = f"killed after {kill_after:.0f} s"
            elif rss_mb(subject) > rss_kill:
                killed = f"killed above {rss_kill:.0f} MiB"
            if killed:
                try:
                    os.kill(subject, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        time.sleep(0.02)
    took = time.monotonic() - started
    for reader in readers:
        reader.join(timeout=30)
    received = server.finish()
    out.close()
    status = None if killed else proc.returncode
    peak_mb = 0.0
    try:
        with open(timing) as f:
            peak_mb = int(f.read().split()[-1]) / 1024
    except (OSError, ValueError, IndexError):
        pass
    printed = os.path.getsize(out_path)
    stderr = b"".join(errors).decode(errors="replace")
    error_lines = [line for line in stderr.splitlines() if line.startswith("orvane: ")]

    failures = []
    if killed:
        failures.append(killed)
    elif status not in (0, 1):
        failures.append(f"status {status}")
    if len(error_lines) > 1:
        failures.append(f"{len(error_lines)} error lines")
    bound = min(64 + 8 * received / MiB, 512 * 1e6 / MiB)
    if peak_mb > bound:
        failures.append(f"RSS > {bound:.0f} MiB")
    if case.seconds is not None:
        limit = case.seconds
    else:
        limit = SECONDS_PER_MB * max(1.0, received / 1e6)
        if received <= 64 * MiB:
            limit = min(limit, 15.0)
    if took > limit and not killed:
        failures.append(f"time > {limit:.0f} s")
    if not case.stream and status == 0 and printed > PRINT_MAX:
        failures.append("printed > 64 MiB")
    if "--json" in case.args and status == 0:
        if printed > PRINT_MAX:
            pass  # not parsed here: the print bound already fails it
        elif not json_ok(out_path, lines=case.stream):
            failures.append("not JSON")
    os.remove(out_path)
    line = error_lines[0] if error_lines else ""
    return Result(case, received, status, peak_mb, took, printed, line, failures, killed)


def show(r: Result) -> None:
    line = r.error if len(r.error) <= 80 else r.error[:77] + "..."
    peak = f"{'>' if 'MiB' in r.killed else ' '}{r.peak_mb:7.0f}"
    ratio = f"{r.ratio:7.1f}" if r.ratio is not None else "      -"
    print(f"{'ok  ' if not r.failures else 'FAIL'} {r.case.title:<72.72} {human(r.received):>9} "
          f"{r.status!s:>4} {peak} MiB {ratio} {r.seconds:6.1f} s {r.per_mb:6.2f} {human(r.printed):>9}  "
          f"{'; '.join(r.failures)}{' | ' if r.failures and line else ''}{line}", flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="small sizes: a smoke run")
    parser.add_argument("--kill", type=float, default=120.0, help="seconds after which a run is killed")
    parser.add_argument("--rss-kill", type=float, default=3072.0, help="MiB of RSS at which a run is killed")
    parser.add_argument("--list", action="store_true", help="print the cases, run nothing")
    parser.add_argument("filters", nargs="*")
    options = parser.parse_args()

    cases = [c for c in build_cases(options.quick)
             if not options.filters or any(w in c.title for w in options.filters)]
    if options.list:
        for c in cases:
            print(c.title)
        return 0
    build = os.environ.get("BUILD_DIR")
    if not build:
        print("set BUILD_DIR to a release build directory", file=sys.stderr)
        return 2
    client = os.path.abspath(os.path.join(build, "cli", "orvane"))
    results: List[Result] = []
    with tempfile.TemporaryDirectory(prefix="ob-") as work:
        config = os.path.join(work, "c")
        os.makedirs(config)
        env = dict(os.environ, orvane_CONFIG_DIR=config, orvane_SERVER_EXE="/bin/false")
        for var in ("orvane_PANE", "orvane_WS", "orvane_CONTROL_SOCK"):
            env.pop(var, None)
        server = Server(config)
        global BASELINE_MB
        BASELINE_MB = run_case(Case("status", "tiny", ["status"], control={"status": lambda: long_status(300)}),
                               server, client, env, work, options.kill, options.rss_kill).peak_mb
        print(f"baseline: {BASELINE_MB:.1f} MiB peak RSS on a {human(300)} status reply; RSS/B is the peak "
              "above it per byte received, s/MB the wall seconds per MB received (at least 1 MB)")
        print(f"{'':4} {'command: shape':<72} {'received':>9} {'st':>4} {'peak RSS':>11} {'RSS/B':>7} "
              f"{'time':>8} {'s/MB':>6} {'printed':>9}  failures | error line\n"
              f"{'':4} {'':<72} {'':>9} {'':>4} {'(MiB)':>11}", flush=True)
        for case in cases:
            result = run_case(case, server, client, env, work, options.kill, options.rss_kill)
            show(result)
            results.append(result)
            # Both forms of a case have run once the --json one has.
            if case.command.endswith("--json"):
                for box in CACHES:
                    box.clear()

    print("\nworst RSS per byte received, per command (replies of 1 MB and more):")
    worst: Dict[str, Result] = {}
    for r in results:
        if r.ratio is not None and (r.case.command not in worst or r.ratio > worst[r.case.command].ratio):
            worst[r.case.command] = r
    for command, r in sorted(worst.items()):
        print(f"  {command:<22} {r.ratio:8.1f}  ({r.case.shape}: {r.peak_mb:.0f} MiB for {human(r.received)})")
    failed = [r for r in results if r.failures]
    print(f"\n{len(results) - len(failed)} of {len(results)} runs hold every figure")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
