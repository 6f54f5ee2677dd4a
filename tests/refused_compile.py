#!/usr/bin/env python3
"""Compiles one source with one fault defined, and passes when the compiler
refuses it with output that matches the fault's pattern.

Usage: refused_compile.py BUILD_DIR SOURCE FAULT PATTERN

The command is the build's own for SOURCE, from its compile_commands.json,
with ORVANE_FAULT_<FAULT> defined and checked for syntax only: no build tool
runs, so these tests run beside any other.
"""
import json
import os
import re
import shlex
import subprocess
import sys

# Options that name what a compile writes: a syntax check writes nothing.
WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
ALONE = {"-c", "-MD", "-MMD"}


def main():
    build, source, fault, pattern = sys.argv[1:5]
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    source = os.path.realpath(source)
    entry = next((e for e in entries if os.path.realpath(os.path.join(e["directory"], e["file"])) == source), None)
    if entry is None:
        print(f"no compile command for {source} in {build}")
        return 1
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    command = []
    skip = False
    for arg in args:
        if skip:
            skip = False
        elif arg in WITH_VALUE:
            skip = True
        elif arg not in ALONE:
            command.append(arg)
    command += ["-fsyntax-only", f"-DORVANE_FAULT_{fault}"]
    run = subprocess.run(command, cwd=entry["directory"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, errors="replace", check=False)
    print(run.stdout)
    if run.returncode == 0:
        print(f"{fault}: compiled, and it must not")
        return 1
    if not re.search(pattern, run.stdout):
        print(f"{fault}: refused, but the output does not match {pattern}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
