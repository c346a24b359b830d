#!/usr/bin/env bash
# bench/ql.sh: the file finder ql beside the floors and its peers, on the generated
# tree (BENCH_N files) and on /usr, one hyperfine run per workload and tree, ratios
# to the floor (or to bfs where ql is held to bfs):
#   names:     ql X\*.h /filesonly /quiet        walk_names -s -p -m .h -L; bfs, find, fdfind -j1
#   progress:  ql X\*.h /filesonly               walk_names -s -p -m .h -L -P
#   size:      ql X\*.c /filesonly /size:+10000  bfs -type f -iname '*.c' -size +10000c
#   date:      ql X\* /filesonly /date:+=1.1.2020 walk_stat -s; bfs -type f -newermt 2020-01-01
#   listing:   ql X\* /print:"{size} {date} {time} {fullname}\n" /quiet
#                                                walk_stat -s -p -L; bfs -printf
#   text:      ql X\*.h /grep:XYZZY /quiet       read_files X .h XYZZY; grep -rl, rg -uu -l -j1
# and the peak resident set of every ql run (/usr/bin/time; the target is at most 8 MB).
# Results (JSON, ratio tables, memory) go to $QLBENCH/ql/.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_need hyperfine bfs fd-find ripgrep time
bench_floors
bench_tree
bench_build --target ql
BIN=$BUILD/bin
OUT=$QLBENCH/ql
mkdir -p "$OUT"
export DRIVES="C=/" TZ=${TZ:-UTC} LC_ALL=C DATEFMT=1 TIMEFMT=1
unset PATHSEP SWITCHCHAR
cd /
os2() { local p=${1//\//\\}; printf 'C:%s' "$p"; }   # /a/b -> C:\a\b (C is the host root)
RUNS=${QL_BENCH_RUNS:-10}

bench() {  # bench NAME FLOOR-NAME hyperfine-arguments...
  local name=$1 floor=$2
  shift 2
  hyperfine -N -i --warmup 2 --min-runs "$RUNS" --export-json "$OUT/$name.json" "$@" >/dev/null
  echo "== $name (ratios to $floor)"
  bench_ratios "$OUT/$name.json" "$floor" | tee "$OUT/$name.txt"
}

: >"$OUT/memory.txt"
memory() {  # memory LABEL ql-arguments...
  local label=$1
  shift
  /usr/bin/time -f "%M" -o "$OUT/.rss" "$BIN/ql" "$@" >/dev/null 2>&1
  printf '%-28s %6s KB\n' "$label" "$(cat "$OUT/.rss")" | tee -a "$OUT/memory.txt"
}

for dir in "$TREE" /usr; do
  tag=$(basename "$dir")
  X=$(os2 "$dir")
  listing="{size} {date} {time} {fullname}\\n"

  bench "names-$tag" "walk_names -s -p -m .h -L" \
    -n "walk_names -s -p -m .h -L" "$FLOORS/walk_names -s -p -m .h -L $dir" \
    -n "ql *.h /filesonly /quiet" "$BIN/ql '$X\\*.h' /filesonly /quiet" \
    -n "bfs -iname *.h -type f" "bfs $dir -iname '*.h' -type f" \
    -n "find -iname *.h -type f" "find $dir -iname '*.h' -type f" \
    -n "fdfind -j1" "fdfind -j1 -u -t f -i -g '*.h' $dir"

  bench "progress-$tag" "walk_names -s -p -m .h -L -P" \
    -n "walk_names -s -p -m .h -L -P" "$FLOORS/walk_names -s -p -m .h -L -P $dir" \
    -n "ql *.h /filesonly" "$BIN/ql '$X\\*.h' /filesonly"

  bench "size-$tag" "bfs -size +10000c" \
    -n "bfs -size +10000c" "bfs $dir -type f -iname '*.c' -size +10000c" \
    -n "ql *.c /filesonly /size:+10000" "$BIN/ql '$X\\*.c' /filesonly /size:+10000 /quiet"

  bench "date-$tag" "walk_stat -s" \
    -n "walk_stat -s" "$FLOORS/walk_stat -s $dir" \
    -n "ql * /filesonly /date:+=1.1.2020" "$BIN/ql '$X\\*' /filesonly /date:+=1.1.2020 /quiet" \
    -n "bfs -newermt 2020-01-01" "bfs $dir -type f -newermt 2020-01-01"

  bench "listing-$tag" "walk_stat -s -p -L" \
    -n "walk_stat -s -p -L" "$FLOORS/walk_stat -s -p -L $dir" \
    -n "ql /print:{size} {date} {time} {fullname}" "$BIN/ql '$X\\*' '/print:$listing' /quiet" \
    -n "bfs -printf" "bfs $dir -printf '%s %TY-%Tm-%Td %TH:%TM %p\\n'"

  bench "text-$tag" "read_files .h XYZZY" \
    -n "read_files .h XYZZY" "$FLOORS/read_files $dir .h XYZZY" \
    -n "ql *.h /grep:XYZZY /quiet" "$BIN/ql '$X\\*.h' /grep:XYZZY /quiet" \
    -n "grep -rl --include=*.h" "grep -rl --include='*.h' XYZZY $dir" \
    -n "rg -uu -l -j1" "rg -uu -l -j1 -g '*.h' XYZZY $dir"

  echo "== $dir: peak resident set of ql (KB; the target is at most 8192)"
  memory "names $tag" "$X\\*.h" /filesonly /quiet
  memory "progress $tag" "$X\\*.h" /filesonly
  memory "size $tag" "$X\\*.c" /filesonly /size:+10000 /quiet
  memory "date $tag" "$X\\*" /filesonly /date:+=1.1.2020 /quiet
  memory "listing $tag" "$X\\*" "/print:$listing" /quiet
  memory "text $tag" "$X\\*.h" /grep:XYZZY /quiet
done
rm -f "$OUT/.rss"

echo "== results agree (ql against the peers' counts)"
for dir in "$TREE" /usr; do
  X=$(os2 "$dir")
  printf '%s: names ql %s bfs %s; size ql %s bfs %s; date ql %s bfs %s; text ql %s grep -i %s\n' "$dir" \
    "$("$BIN/ql" "$X\\*.h" /filesonly /quiet | wc -l)" "$(bfs "$dir" -iname '*.h' -type f | wc -l)" \
    "$("$BIN/ql" "$X\\*.c" /filesonly /size:+10000 /quiet | wc -l)" \
    "$(bfs "$dir" -type f -iname '*.c' -size +10000c | wc -l)" \
    "$("$BIN/ql" "$X\\*" /filesonly /date:+=1.1.2020 /quiet | wc -l)" \
    "$(bfs "$dir" -type f -newermt 2020-01-01 | wc -l)" \
    "$("$BIN/ql" "$X\\*.h" /grep:XYZZY /quiet | wc -l)" \
    "$(bfs "$dir" -type f -iname '*.h' -exec grep -l -m1 XYZZY {} + 2>/dev/null | wc -l)"
done
