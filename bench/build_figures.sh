#!/usr/bin/env bash
# What the build and the program cost, for one or more source trees side by
# side, printed as a table with one column per tree:
#   gcc_cpu_s, gcc_wall_s    full build of every target, g++ -O2 (the options
#                            scripts/test uses), processor time (user+sys of
#                            every compiler and linker run) and wall time
#   asan_cpu_s, asan_wall_s  the same for the clang AddressSanitizer and
#                            UndefinedBehaviorSanitizer build with the fuzz
#                            targets
#   backend_h_*              rebuild of the g++ build after touching
#                            cli/src/backend/backend.h: objects rebuilt,
#                            processor and wall time
#   command_cpp_*            the same after touching one command file
#                            (cli/src/commands/procs.cpp)
#   orvane_bytes, orvane_text_bytes
#                            size of the g++ build's `orvane`: the file and
#                            its text segment (from `size`)
#   version_rss_kib          peak RSS of `orvane --version`
#   ls_rss_kib, tmux_rss_kib peak RSS of `orvane ls --json` on 1,000 panes and
#                            of `tmux list-panes` beside it (bench/ls_vs_tmux.sh)
# Every build is fresh, in WORK_DIR/<n>-<tree name>/{gcc,asan}, without ccache,
# at nice NICE and JOBS jobs (defaults 10 and 2, so it can share a machine:
# processor time holds up under sharing, wall time does not).
#   bench/build_figures.sh [SOURCE_TREE...]      (default: this tree)
# or `scripts/bench build_figures` for this tree.
# FIGURES picks a subset (space-separated: gcc asan rebuild size rss); gcc is
# needed by rebuild, size and rss and is built when missing. KEEP=1 keeps the
# build directories. A full run of one tree takes about an hour on two cores.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib/peak_rss.sh"
(($#)) || set -- "$here"
jobs=${JOBS:-2}
niceness=${NICE:-10}
figures=${FIGURES:-gcc asan rebuild size rss}
work_root=${WORK_DIR:-/tmp/build-figures}
mkdir -p "$work_root"
# A compiler launcher from the environment would measure cache hits.
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
export CCACHE_DISABLE=1

wants() { [[ " $figures " == *" $1 "* ]]; }

# Runs a build step and prints "cpu_seconds wall_seconds": GNU time counts
# the user and system time of every child ninja waited for.
timed() {
  local out
  out=$(mktemp)
  /usr/bin/time -f '%U %S %e' -o "$out" nice -n "$niceness" "$@" >/dev/null
  awk '{ printf "%.1f %.1f\n", $1 + $2, $3 }' "$out"
  rm -f "$out"
}

configure_gcc() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DORVANE_WERROR=ON "${@:3}" >/dev/null
}
configure_asan() {
  CC=clang-14 CXX=clang++-14 cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O0 -gline-tables-only" \
    -DORVANE_SANITIZE=ON -DORVANE_FUZZ=ON -DORVANE_WERROR=ON -DORVANE_PCH=ON >/dev/null
}

# Touches a source file, rebuilds, and counts the objects ninja logged anew.
rebuild_after_touch() {
  local src=$1 build=$2 file=$3 name=$4 objects cpu wall logged
  touch "$src/$file"
  logged=$(wc -l <"$build/.ninja_log")
  read -r cpu wall < <(timed ninja -C "$build" -j "$jobs")
  objects=$(tail -n +"$((logged + 1))" "$build/.ninja_log" | grep -c $'\.o\t' || true)
  echo "${name}_objects $objects"
  echo "${name}_cpu_s $cpu"
  echo "${name}_wall_s $wall"
}


measure_tree() {
  local src=$1 dir=$2 gcc=$2/gcc asan=$2/asan cpu wall
  if wants gcc || [[ ! -x $gcc/cli/orvane ]]; then
    rm -rf "$gcc"
    configure_gcc "$src" "$gcc"
    read -r cpu wall < <(timed cmake --build "$gcc" -j "$jobs")
    echo "gcc_cpu_s $cpu"
    echo "gcc_wall_s $wall"
  fi
  if wants asan; then
    rm -rf "$asan"
    configure_asan "$src" "$asan"
    read -r cpu wall < <(timed cmake --build "$asan" -j "$jobs")
    echo "asan_cpu_s $cpu"
    echo "asan_wall_s $wall"
    [[ -n ${KEEP:-} ]] || rm -rf "$asan"
  fi
  if wants rebuild; then
    rebuild_after_touch "$src" "$gcc" cli/src/backend/backend.h backend_h
    rebuild_after_touch "$src" "$gcc" cli/src/commands/procs.cpp command_cpp
  fi
  if wants size; then
    echo "orvane_bytes $(stat -c %s "$gcc/cli/orvane")"
    echo "orvane_text_bytes $(size "$gcc/cli/orvane" | awk 'NR == 2 { print $1 }')"
  fi
  if wants rss; then
    echo "version_rss_kib $(peak_rss "$gcc/cli/orvane" --version)"
    # The layout filler is a benchmark target: add it to the same build.
    configure_gcc "$src" "$gcc" -DORVANE_BENCH=ON
    nice -n "$niceness" ninja -C "$gcc" -j "$jobs" bench_fill_layout >/dev/null
    BUILD_DIR=$gcc bash "$here/bench/ls_vs_tmux.sh" | tee "$dir/ls_vs_tmux.txt" \
      | sed -n 's/^peak RSS: orvane \([0-9]*\) KiB, tmux client \([0-9]*\) KiB.*/ls_rss_kib \1\ntmux_rss_kib \2/p'
  fi
  [[ -n ${KEEP:-} ]] || rm -rf "$gcc"
}

results=()
n=0
for tree in "$@"; do
  tree=$(cd "$tree" && pwd)
  n=$((n + 1))
  dir=$work_root/$n-$(basename "$tree")
  mkdir -p "$dir"
  echo "== $tree ($(git -C "$tree" rev-parse --short HEAD 2>/dev/null || echo '?')) in $dir" >&2
  measure_tree "$tree" "$dir" | tee "$dir/figures.txt" >&2
  results+=("$dir/figures.txt")
done

python3 - "$@" -- "${results[@]}" <<'PY'
import sys
args = sys.argv[1:]
cut = args.index("--")
trees, files = args[:cut], args[cut + 1:]
columns, names = [], []
for f in files:
    values = {}
    for line in open(f):
        key, value = line.split()
        values[key] = value
        if key not in names:
            names.append(key)
    columns.append(values)
heads = [t.rstrip("/").split("/")[-1] for t in trees]
print("| figure | " + " | ".join(heads) + " |")
print("| --- |" + " --- |" * len(heads))
for name in names:
    print(f"| {name} | " + " | ".join(c.get(name, "") for c in columns) + " |")
PY
