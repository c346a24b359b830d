#!/usr/bin/env bash
# bench/walk.sh: the library's tree walk beside the floors (names; sizes and dates).
# The workloads are defined once, in bench/workloads; this runs them through
# bench/run and writes their report to $QLBENCH/walk/REPORT.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BENCH_RESULTS=$QLBENCH/walk/results BENCH_REPORT=$QLBENCH/walk \
  exec "$BENCH_ROOT/bench/run" walk_names walk_stat
