#!/usr/bin/env bash
# bench/walk.sh: the library's tree walk against the floors, on the generated tree
# (BENCH_N files) and on /usr. Two hyperfine runs per tree, ratios to the floor:
#   names: walk_match 'X:\...\*.h' (a visit that counts matching names)
#          beside walk_names -s (and bfs -iname for reference)
#   stat:  walk_sizes 'X:\...\*' (a visit that reads every size and date)
#          beside walk_stat -s (and bfs -newermt for reference)
# Results (JSON and ratio tables) go to $QLBENCH/walk/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_need hyperfine bfs
bench_floors
bench_tree
bench_build --target walk_match walk_sizes
BIN=$BUILD/bin
OUT=$QLBENCH/walk
mkdir -p "$OUT"
export DRIVES="C=/" TZ=${TZ:-UTC} LC_ALL=C
unset PATHSEP

for dir in "$TREE" /usr; do
  tag=$(basename "$dir")
  os2=${dir//\//\\}   # /usr -> \usr on drive C, which is the host root
  names_spec="C:$os2\\*.h"
  all_spec="C:$os2\\*"
  echo "== $dir: names"
  hyperfine -N --warmup 3 --min-runs 15 --export-json "$OUT/names-$tag.json" \
    -n "walk_names -s" "$FLOORS/walk_names -s $dir" \
    -n "walk_match *.h" "$BIN/walk_match '$names_spec'" \
    -n "bfs -iname *.h" "bfs $dir -iname '*.h'" >/dev/null
  bench_ratios "$OUT/names-$tag.json" "walk_names -s" | tee "$OUT/names-$tag.txt"
  echo "== $dir: size and date of every entry"
  hyperfine -N --warmup 3 --min-runs 15 --export-json "$OUT/stat-$tag.json" \
    -n "walk_stat -s" "$FLOORS/walk_stat -s $dir" \
    -n "walk_sizes *" "$BIN/walk_sizes '$all_spec'" \
    -n "bfs -newermt" "bfs $dir -newermt 2000-01-01" >/dev/null
  bench_ratios "$OUT/stat-$tag.json" "walk_stat -s" | tee "$OUT/stat-$tag.txt"
done
