#!/bin/sh
# Simulation calls made at the same time (--jobs): the same report as one
# call after another, whichever call ends first (failures:
# parallel_failures.sh; calls refused for rate: parallel_throttling.sh).
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"
. "$(dirname "$0")/parallel.inc"

for layout in "" --json; do
  run_matrix one --jobs 1 $layout
  [ "$(cat "$WORK/one.status")" = 0 ] || fail "sequential run failed: $(cat "$WORK/one.err")"
  [ "$(calls)" -eq 8 ] || fail "$(calls) calls for 8 batches"
  if [ -z "$layout" ]; then
    grep -q '^  - DENIED   s3:Action01 ' "$WORK/one.out" || fail "no denial in the text report"
    grep -q '^  + ALLOWED  s3:Action02$' "$WORK/one.out" || fail "no allowed action in the text report"
    [ "$(grep -c '^Resource$' "$WORK/one.out")" -eq 4 ] || fail "four resources expected"
  fi
  for jobs in 4 16 ""; do
    run_matrix many ${jobs:+--jobs $jobs} $layout
    same one many
  done
done
