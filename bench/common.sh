# Sourced by the benchmark scripts: peers, floor programs, the generated tree and
# the release build, each made once and reused.
#   QLBENCH   work folder (default /tmp/qlbench): floors/, tree/, chain/, results
#   BENCH_N   files in the generated tree (default 200000)
#   CHAIN_LEVELS  directories in the chain (default 3000)
set -euo pipefail
BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SHARED=${SHARED:-$(cd "$BENCH_ROOT/../shared" 2>/dev/null && pwd || echo /work/shared)}
QLBENCH=${QLBENCH:-/tmp/qlbench}
BENCH_N=${BENCH_N:-200000}
FLOORS=$QLBENCH/floors
TREE=$QLBENCH/tree
CHAIN_LEVELS=${CHAIN_LEVELS:-3000}
CHAIN=$QLBENCH/chain
BUILD=${BUILD:-$BENCH_ROOT/build}
# The release build's tools, and its benchmark programs (bench/*.cmake).
BIN=$BUILD/bin
PROGS=$BUILD/bench
mkdir -p "$QLBENCH"

# Installs Debian packages that are missing (hyperfine, bfs, fd-find, ripgrep, ncdu, ...).
bench_need() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

bench_floors() {
  [ -x "$FLOORS/walk_stat" ] && [ -x "$FLOORS/walk_names" ] && [ -x "$FLOORS/read_files" ] &&
    [ -x "$FLOORS/par_walk" ] && return 0
  bash "$SHARED/bench/limits/build.sh" "$FLOORS" >/dev/null
}

# The reproducible tree of about BENCH_N files, made once (flock: scripts may run at once).
bench_tree() {
  ( flock 9
    if [ ! -f "$TREE/.complete-$BENCH_N" ]; then
      rm -rf "$TREE"; mkdir -p "$TREE"
      bash "$SHARED/bench/mktree.sh" "$TREE" "$BENCH_N" >/dev/null
      touch "$TREE/.complete-$BENCH_N"
    fi
  ) 9>"$QLBENCH/.tree.lock"
}

# A chain of CHAIN_LEVELS directories named d, a file x.txt at the bottom
# ($CHAIN/d/d/.../d/x.txt, a host path of about 2 bytes a level), built relative to
# descriptors: the path is longer than the host's path limit.
bench_chain() {
  ( flock 9
    if [ ! -f "$CHAIN/.complete-$CHAIN_LEVELS" ]; then
      rm -rf "$CHAIN"; mkdir -p "$CHAIN"
      python3 - "$CHAIN" "$CHAIN_LEVELS" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)
for _ in range(int(sys.argv[2])):
    os.mkdir("d", dir_fd=fd)
    nxt = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = nxt
f = os.open("x.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
os.write(f, b"hello XYZZY\n")
os.close(f)
os.close(fd)
PY
      touch "$CHAIN/.complete-$CHAIN_LEVELS"
    fi
  ) 9>"$QLBENCH/.chain.lock"
}

bench_build() {
  cmake -S "$BENCH_ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" "$@" >/dev/null
}

# Prints "name median_ms ratio" rows for a hyperfine JSON export, ratios against the row
# whose command name is $2 (the floor).
bench_ratios() {
  python3 - "$1" "$2" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))["results"]
base = next(r for r in data if r["command"] == sys.argv[2])["median"]
for r in data:
    print(f'{r["command"]:<40} {r["median"]*1000:9.1f} ms  {r["median"]/base:5.2f}x')
PY
}
