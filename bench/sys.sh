#!/usr/bin/env bash
# bench/sys.sh: the host layer's listing engine walking the generated tree
# (BENCH_N files) and /usr, beside the floors and bfs/find. Per tree, one
# hyperfine run each, ratios to the floor:
#   names: sys_walk (names and entry types only) beside walk_names -s,
#          bfs -iname '*.h' and find -iname '*.h'
#   stat:  sys_walk -s (every entry's status) beside walk_stat -s,
#          bfs -newermt and find -newermt
# Then the system calls of each program on the generated tree (strace -c -f).
# Results (JSON, ratio tables, strace summaries) go to $QLBENCH/sys/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_need hyperfine bfs strace
bench_floors
bench_tree
bench_build --target sys_walk
BIN=$BUILD/bin
OUT=$QLBENCH/sys
mkdir -p "$OUT"
export DRIVES="C=/" TZ=${TZ:-UTC} LC_ALL=C
cd /

for dir in "$TREE" /usr; do
  tag=$(basename "$dir")
  echo "== $dir: names only"
  hyperfine -N --warmup 2 --min-runs 15 --export-json "$OUT/names-$tag.json" \
    -n "walk_names -s" "$FLOORS/walk_names -s $dir" \
    -n "sys_walk" "$BIN/sys_walk $dir" \
    -n "bfs -iname *.h" "bfs $dir -iname '*.h'" \
    -n "find -iname *.h" "find $dir -iname '*.h'" >/dev/null
  bench_ratios "$OUT/names-$tag.json" "walk_names -s" | tee "$OUT/names-$tag.txt"
  echo "== $dir: every entry's status"
  hyperfine -N --warmup 2 --min-runs 10 --export-json "$OUT/stat-$tag.json" \
    -n "walk_stat -s" "$FLOORS/walk_stat -s $dir" \
    -n "sys_walk -s" "$BIN/sys_walk -s $dir" \
    -n "bfs -newermt" "bfs $dir -newermt 2000-01-01" \
    -n "find -newermt" "find $dir -newermt 2000-01-01" >/dev/null
  bench_ratios "$OUT/stat-$tag.json" "walk_stat -s" | tee "$OUT/stat-$tag.txt"
done

echo "== system calls on $TREE (calls per kind)"
count() {  # name, command...
  local name=$1; shift
  strace -c -f -o "$OUT/strace-$name.txt" "$@" >/dev/null 2>&1
  printf '%-14s' "$name"
  awk '$NF ~ /^(openat|getdents64|close|newfstatat|statx|fcntl|fstat|brk|mmap|munmap)$/ {printf " %s=%s", $NF, $4}
       $1 == "100.00" {printf " total=%s", $4}' "$OUT/strace-$name.txt"
  echo
}
count walk_names "$FLOORS/walk_names" -s "$TREE"
count sys_walk "$BIN/sys_walk" "$TREE"
count walk_stat "$FLOORS/walk_stat" -s "$TREE"
count sys_walk-s "$BIN/sys_walk" -s "$TREE"
