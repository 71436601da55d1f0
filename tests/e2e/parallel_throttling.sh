#!/bin/sh
# Simulation calls made at the same time (--jobs) and refused for rate: tried
# again, with the same report as one call after another.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"
. "$(dirname "$0")/parallel.inc"

# Refused for rate one call in three: retried, and the report is unchanged.
run_matrix one --jobs 1
FAKE_AWS_THROTTLE=3 run_matrix throttled --jobs 4
same one throttled
[ "$(calls)" -gt 8 ] || fail "no call was tried again"
FAKE_AWS_THROTTLE=3 run_matrix throttled --jobs 1
same one throttled
