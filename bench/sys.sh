#!/usr/bin/env bash
# bench/sys.sh: the host layer's listing engine walking the generated tree
# (BENCH_N files) and /usr, beside the floors and bfs/find. Per tree, one
# hyperfine run each (the workloads sys_names and sys_stat of bench/workloads),
# ratios to the floor:
#   names: sys_walk (names and entry types only) beside walk_names -s,
#          bfs -iname '*.h' and find -iname '*.h'
#   stat:  sys_walk -s (every entry's status) beside walk_stat -s,
#          bfs -newermt and find -newermt
# Then the find calls (sys_walk -f: DosFindFirst/DosFindNext per directory by
# its full path, every record filled, as wcnt32's walker does) beside
# walk_stat -s, one interleaved hyperfine run per tree (ratios in $OUT/find-*.json),
# and the system calls of each program on the generated tree (strace -c -f).
# Results (JSON, the report of the two workloads, strace summaries) go to $QLBENCH/sys/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_need hyperfine bfs strace
bench_floors
bench_tree
bench_build --target sys_walk
OUT=$QLBENCH/sys
mkdir -p "$OUT"
export DRIVES="C=/" TZ=${TZ:-UTC} LC_ALL=C
cd /

# The timings: the workloads sys_names and sys_stat of bench/workloads, through
# bench/run (its report of the two goes to $OUT/REPORT.md).
BENCH_RUNS=${BENCH_RUNS:-10} BENCH_RESULTS=$OUT/results BENCH_REPORT=$OUT \
  "$BENCH_ROOT/bench/run" sys_names sys_stat

echo "== find calls (sys_walk -f) beside walk_stat -s"
for dir in "$TREE" /usr; do
  tag=$([ "$dir" = /usr ] && echo usr || echo tree)
  hyperfine -N -w 2 -r "${BENCH_RUNS:-10}" --export-json "$OUT/find-$tag.json" \
    -n "walk_stat -s" "$FLOORS/walk_stat -s $dir" -n "sys_walk -f" "$PROGS/sys_walk -f $dir" >/dev/null
  echo "-- $dir"
  bench_ratios "$OUT/find-$tag.json" "walk_stat -s"
done

echo "== system calls on $TREE (calls per kind)"
count() {  # name, command...
  local name=$1; shift
  strace -c -f -o "$OUT/strace-$name.txt" "$@" >/dev/null 2>&1
  printf '%-14s' "$name"
  awk '$NF ~ /^(openat|getdents64|close|newfstatat|statx|fcntl|fstat|getcwd|brk|mmap|munmap)$/ {printf " %s=%s", $NF, $4}
       $1 == "100.00" {printf " total=%s", $4}' "$OUT/strace-$name.txt"
  echo
}
count walk_names "$FLOORS/walk_names" -s "$TREE"
count sys_walk "$PROGS/sys_walk" "$TREE"
count walk_stat "$FLOORS/walk_stat" -s "$TREE"
count sys_walk-s "$PROGS/sys_walk" -s "$TREE"
count sys_walk-f "$PROGS/sys_walk" -f "$TREE"
