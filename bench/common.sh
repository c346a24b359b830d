# Sourced by the benchmark scripts: peers, floor programs, the generated tree and
# the release build, each made once and reused.
#   QLBENCH   work folder (default /tmp/qlbench): floors/, tree/, results
#   BENCH_N   files in the generated tree (default 200000)
set -euo pipefail
BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SHARED=${SHARED:-$(cd "$BENCH_ROOT/../shared" 2>/dev/null && pwd || echo /work/shared)}
QLBENCH=${QLBENCH:-/tmp/qlbench}
BENCH_N=${BENCH_N:-200000}
FLOORS=$QLBENCH/floors
TREE=$QLBENCH/tree
BUILD=${BUILD:-$BENCH_ROOT/build}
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
  [ -x "$FLOORS/walk_stat" ] && [ -x "$FLOORS/walk_names" ] && [ -x "$FLOORS/read_files" ] && return 0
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
