#!/bin/sh
# Simulation calls made at the same time (--jobs) that fail: the same error
# and exit status as one call after another, whichever fails first, and no
# new call once one has failed; `can` over several resources; the range of
# --jobs.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"
. "$(dirname "$0")/parallel.inc"

# Failing calls in the middle: the first in sequential order decides the
# message even when a later one fails first.
failing="$WORK/failing"
mkdir "$failing"
cp "$mixed/"* "$failing/"
# botocore's ClientError text for a denied call (see tests/golden/explain).
printf '\nAn error occurred (AccessDenied) when calling the SimulatePrincipalPolicy operation: User: %s is not authorized to perform: iam:SimulatePrincipalPolicy on resource: %s\n' \
  "$bob" "$bob" >"$failing/$key.r2b.stderr"
echo 254 >"$failing/$key.r2b.status"
echo 0.6 >"$failing/$key.r2b.delay"
printf '\nAn error occurred (ServiceFailure) when calling the SimulatePrincipalPolicy operation: Service failure\n' \
  >"$failing/$key.r3a.stderr"
echo 254 >"$failing/$key.r3a.status"
rm "$failing/$key.r2b.stdout" "$failing/$key.r3a.stdout" "$failing/$key.r3a.delay"
export FAKE_AWS_SCENARIO="$failing"
run_matrix one --jobs 1
expect_equal "$WORK/one.err" "deniscope: IAM denied the simulation request. The caller needs iam:SimulatePrincipalPolicy for $bob.
"
[ ! -s "$WORK/one.out" ] || fail "a report was written after a failure"
[ "$(calls)" -eq 4 ] || fail "sequential run: $(calls) calls, expected 4"
for jobs in 2 4 16; do
  run_matrix many --jobs $jobs
  same one many
done

# Once a call has failed no new call starts: the first call fails at once
# while the second is still running.
printf '\nAn error occurred (ServiceFailure) when calling the SimulatePrincipalPolicy operation: Service failure\n' \
  >"$failing/$key.r1a.stderr"
echo 254 >"$failing/$key.r1a.status"
rm "$failing/$key.r1a.stdout" "$failing/$key.r1a.delay"
echo 0.5 >"$failing/$key.r1b.delay"
run_matrix many --jobs 2
expect_equal "$WORK/many.err" "deniscope: IAM policy simulation failed with ServiceFailure.
"
[ "$(calls)" -eq 2 ] || fail "$(calls) calls after the first failed: $(cat "$FAKE_AWS_LOG")"

# `can` over several resources, also made at the same time.
mkdir "$WORK/can"
for r in 1 2 3 4; do
  echo "r$r --resource-arns=arn:aws:s3:::bucket-$r" >>"$WORK/can/$key.select"
  answer $r 50 50 >"$WORK/can/$key.r$r.stdout"
done
echo 0.2 >"$WORK/can/$key.r1.delay"
export FAKE_AWS_SCENARIO="$WORK/can"
for jobs in 1 4; do
  reset_log
  set +e
  # shellcheck disable=SC2086
  "$DENISCOPE" can s3:Action50 $resources --principal "$bob" --aws-cli "$FAKE_AWS" --jobs $jobs >"$WORK/can$jobs.out" 2>"$WORK/can$jobs.err"
  echo $? >"$WORK/can$jobs.status"
  set -e
done
same can1 can4
[ "$(cat "$WORK/can1.status")" = 3 ] || fail "can: status $(cat "$WORK/can1.status")"

# --jobs outside 1 to 16 is a usage error, without any call.
for jobs in 0 17 -1 x ""; do
  reset_log
  expect_status 2 "$DENISCOPE" permissions s3 --action GetObject --principal "$bob" --aws-cli "$FAKE_AWS" --jobs "$jobs"
  grep -q -- '--jobs' "$WORK/err" || fail "--jobs $jobs: $(cat "$WORK/err")"
  [ "$(calls)" -eq 0 ] || fail "--jobs $jobs: the AWS CLI was called"
  expect_status 2 "$DENISCOPE" can s3:GetObject --jobs "$jobs"
done
"$DENISCOPE" permissions --help | grep -q -- '--jobs N' || fail "permissions --help does not show --jobs"
"$DENISCOPE" can --help | grep -q -- '--jobs N' || fail "can --help does not show --jobs"
