#!/usr/bin/env bash
# wcnt32's worker walk beside the floor and its peers, and the cost of the terminal.
#
# 1. Outside the terminal, on the generated tree and on /usr: wcnt32_ftw (the
#    program's own dialog procedure, worker and ftw, run by the window layer
#    without a terminal, display depth 2, the posts counted) beside the floor
#    `walk_stat -s -d 2`, `du -b --apparent-size --max-depth=2` and
#    `ncdu -0 -o /dev/null`. Target: within 1.15x of the floor.
# 2. The same walk of /usr with the terminal attached (drawn in a tmux window) and
#    without it, both started the same way in the same tmux server. Target: the
#    terminal run within 1.2x of the other.
# 3. The posts the dialog received and the draws, and system-call counts of the
#    walk and the floor (strace -c).
#   BENCH_RUNS   timed runs per command (default 10)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
RUNS=${BENCH_RUNS:-10}
bench_need hyperfine ncdu tmux strace
bench_floors
bench_tree
bench_build --target wcnt32_ftw
FTW=$PROGS/wcnt32_ftw
OUT=$QLBENCH/results
mkdir -p "$OUT"

for dir in "$TREE" /usr; do
  tag=$(basename "$dir")
  echo "== $dir: the worker walk, no terminal"
  hyperfine -N --warmup 2 --runs "$RUNS" --export-json "$OUT/wcnt32-$tag.json" \
    -n "walk_stat -s -d 2" "$FLOORS/walk_stat -s -d 2 $dir" \
    -n "wcnt32_ftw depth 2" "$FTW $dir 2" \
    -n "du -b --apparent-size --max-depth=2" "du -b --apparent-size --max-depth=2 $dir" \
    -n "ncdu -0 -o /dev/null" "ncdu -0 -o /dev/null $dir" >/dev/null
  bench_ratios "$OUT/wcnt32-$tag.json" "walk_stat -s -d 2"
  echo "posts: $("$FTW" "$dir" 2 2>&1 >/dev/null)"
done

echo "== /usr: the terminal attached (tmux, 80x24) and not"
SOCK=$QLBENCH/wcnt32-tmux.sock
tmux -S "$SOCK" kill-server 2>/dev/null || true
tmux -S "$SOCK" -f /dev/null new-session -d -x 80 -y 24 -s bench
trap 'tmux -S "$SOCK" kill-server 2>/dev/null || true' EXIT
# One run in a new tmux window, waited for through a tmux lock.
in_tmux() {
  printf "tmux -S %q wait-for -L w && tmux -S %q new-window -d -t bench: %q && tmux -S %q wait-for -L w && tmux -S %q wait-for -U w" \
    "$SOCK" "$SOCK" "$FTW $1 /usr 2 2>>$OUT/wcnt32-tmux.log; tmux -S $SOCK wait-for -U w" "$SOCK" "$SOCK"
}
: >"$OUT/wcnt32-tmux.log"
hyperfine --warmup 2 --runs "$RUNS" --export-json "$OUT/wcnt32-terminal.json" \
  -n "no terminal" "$(in_tmux '')" \
  -n "terminal attached" "$(in_tmux -t)" >/dev/null
bench_ratios "$OUT/wcnt32-terminal.json" "no terminal"
echo "posts and draws, no terminal:      $(grep ' draws=0$' "$OUT/wcnt32-tmux.log" | tail -1)"
echo "posts and draws, terminal attached: $(grep -v ' draws=0$' "$OUT/wcnt32-tmux.log" | tail -1)"

echo "== system calls on /usr"
for cmd in "$FLOORS/walk_stat -s -d 2 /usr" "$FTW /usr 2"; do
  strace -f -c -o "$OUT/wcnt32-strace.txt" $cmd >/dev/null 2>&1
  printf '%-40s %s\n' "${cmd##*/}" "$(awk '/total/ {print $4 " calls"}' "$OUT/wcnt32-strace.txt")"
  awk 'NR>2 && $NF!="total" && $4+0>1000 {printf "    %-14s %s\n", $NF, $4}' "$OUT/wcnt32-strace.txt"
done
