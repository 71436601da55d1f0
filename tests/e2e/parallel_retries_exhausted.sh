#!/bin/sh
# A simulation call refused for rate on every try: five tries with growing
# pauses, then the error it gave.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"
. "$(dirname "$0")/parallel.inc"

# A call that keeps being refused for rate: five tries, then today's error.
throttled="$WORK/throttled"
mkdir "$throttled"
cp "$mixed/"* "$throttled/"
printf '\nAn error occurred (Throttling) when calling the SimulatePrincipalPolicy operation (reached max retries: 2): Rate exceeded\n' \
  >"$throttled/$key.r1b.stderr"
echo 254 >"$throttled/$key.r1b.status"
rm "$throttled/$key.r1b.stdout"
FAKE_AWS_SCENARIO="$throttled" run_matrix throttled --jobs 2 --json --diagnostic-timeout 30
expect_equal "$WORK/throttled.err" "deniscope: IAM policy simulation failed with Throttling.
"
[ "$(grep -c 'bucket-1 --max-items' "$FAKE_AWS_LOG")" -eq 6 ] || fail "not five tries: $(cat "$FAKE_AWS_LOG")"
