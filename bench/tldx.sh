#!/usr/bin/env bash
# bench/tldx.sh: the sizer tl and the remover dx beside the floors and their peers.
#   sizes:  tl /s on the generated tree and on /usr beside walk_stat -s (the floor),
#           du -sb --apparent-size and bfs -type f -printf '%s\n' summed
#   remove: dx /s /r /q on a fresh copy of the generated tree on a tmpfs (each run
#           gets its own copy through hyperfine --prepare) beside bfs -delete,
#           find -delete and rm -rf
#   match:  dx /s /q *.bak on a fresh copy beside find -iname '*.bak' -delete
#           (and bfs -iname '*.bak' -delete)
#   memory: the peak resident set of tl /s on /usr and of dx /s /r /q on a copy
# Results (JSON and ratio tables) go to $QLBENCH/tldx/. The copies live on
# $TLDX_TMPFS (default /dev/shm, a tmpfs).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_need hyperfine bfs time
bench_floors
bench_tree
bench_build --target tl dx
BIN=$BUILD/bin
OUT=$QLBENCH/tldx
mkdir -p "$OUT"
export DRIVES="C=/" TZ=${TZ:-UTC} LC_ALL=C
unset PATHSEP SWITCHCHAR
cd /

SHM=${TLDX_TMPFS:-/dev/shm}/qlbench-tldx
COPY=$SHM/tree
mkdir -p "$SHM"
trap 'rm -rf "$SHM"' EXIT
os2() { local p=${1//\//\\}; printf 'C:%s' "$p"; }   # /a/b -> C:\a\b (C is the host root)

for dir in "$TREE" /usr; do
  tag=$(basename "$dir")
  echo "== $dir: tl /s"
  hyperfine --warmup 2 --min-runs 10 --export-json "$OUT/tl-$tag.json" \
    -n "walk_stat -s" "$FLOORS/walk_stat -s $dir" \
    -n "tl /s" "$BIN/tl /s '$(os2 "$dir")'" \
    -n "du -sb --apparent-size" "du -sb --apparent-size $dir" \
    -n "bfs -printf %s summed" "bfs $dir -type f -printf '%s\n' | awk '{s+=\$1} END {print s}'" \
    >/dev/null
  bench_ratios "$OUT/tl-$tag.json" "walk_stat -s" | tee "$OUT/tl-$tag.txt"
done

fresh="rm -rf $COPY && cp -a $TREE $COPY"
echo "== fresh copy of $TREE on $(df --output=fstype "$SHM" | tail -1): remove the whole tree"
hyperfine --warmup 1 --min-runs 5 --prepare "$fresh" --export-json "$OUT/remove.json" \
  -n "bfs -delete" "bfs $COPY -delete" \
  -n "dx /s /r /q" "$BIN/dx /s /r /q '$(os2 "$COPY")\\*'" \
  -n "find -delete" "find $COPY -delete" \
  -n "rm -rf" "rm -rf $COPY" \
  >/dev/null
bench_ratios "$OUT/remove.json" "bfs -delete" | tee "$OUT/remove.txt"

echo "== fresh copy: delete *.bak in the whole tree"
hyperfine --warmup 1 --min-runs 5 --prepare "$fresh" --export-json "$OUT/match.json" \
  -n "find -iname *.bak -delete" "find $COPY -iname '*.bak' -delete" \
  -n "dx /s /q *.bak" "$BIN/dx /s /q '$(os2 "$COPY")\\*.bak'" \
  -n "bfs -iname *.bak -delete" "bfs $COPY -iname '*.bak' -delete" \
  >/dev/null
bench_ratios "$OUT/match.json" "find -iname *.bak -delete" | tee "$OUT/match.txt"

echo "== peak memory (maximum resident set, KB; the target is at most 8192)"
{
  /usr/bin/time -f "tl /s /usr            %M" "$BIN/tl" /s 'C:\usr' >/dev/null
  /usr/bin/time -f "tl /s tree            %M" "$BIN/tl" /s "$(os2 "$TREE")" >/dev/null
  eval "$fresh"
  /usr/bin/time -f "dx /s /r /q tree      %M" "$BIN/dx" /s /r /q "$(os2 "$COPY")\\*"
  eval "$fresh"
  /usr/bin/time -f "dx /s /q *.bak tree   %M" "$BIN/dx" /s /q "$(os2 "$COPY")\\*.bak"
} 2>&1 | tee "$OUT/memory.txt"

echo "== counts agree"
"$BIN/tl" /s "$(os2 "$TREE")" >"$OUT/tl-count.txt"
sed -n 1p "$OUT/tl-count.txt"
echo "bfs: $(bfs "$TREE" -type f | wc -l) files, $(bfs "$TREE" -type f -printf '%s\n' | awk '{s+=$1} END {print s}') bytes"
