#!/usr/bin/env bash
# bench/tldx.sh: tl /s and dx (whole tree, *.bak) beside the floor and their peers.
# The workloads are defined once, in bench/workloads; this runs them through
# bench/run and writes their report to $QLBENCH/tldx/REPORT.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
BENCH_RESULTS=$QLBENCH/tldx/results BENCH_REPORT=$QLBENCH/tldx \
  exec "$BENCH_ROOT/bench/run" tl_sizes dx_remove dx_match
