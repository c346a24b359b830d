#!/usr/bin/env bash
# bench/ql.sh: ql's six workloads beside their floors and peers, with peak memory.
# The workloads are defined once, in bench/workloads; this runs them through
# bench/run and writes their report to $QLBENCH/ql/REPORT.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BENCH_RESULTS=$QLBENCH/ql/results BENCH_REPORT=$QLBENCH/ql \
  exec "$BENCH_ROOT/bench/run" ql_names ql_progress ql_size ql_date ql_listing ql_text
