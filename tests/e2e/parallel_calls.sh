#!/bin/sh
# Simulation calls made at the same time (--jobs): the same report, the same
# error and the same exit status as one call after another, whichever call
# ends first; calls refused for rate are tried again.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"

bob=arn:aws:iam::123456789012:user/bob

# A matrix of 60 actions on 4 resources: 8 calls (batches of 50 and 10), told
# apart by their last action and their resource. Decisions mix allowed,
# implicit and explicit denials; earlier calls answer later than later ones.
mixed="$WORK/mixed"
mkdir "$mixed"
key=iam.simulate-principal-policy
actions=
i=1
while [ $i -le 60 ]; do
  actions="$actions --action s3:Action$(printf %02d $i)"
  i=$((i + 1))
done
# answer R FIRST LAST: the simulation answer for resource R and those actions.
answer() {
  awk -v r="$1" -v first="$2" -v last="$3" 'BEGIN {
    printf "{\"EvaluationResults\": ["
    for (i = first; i <= last; i++) {
      printf "%s{\"EvalActionName\": \"s3:Action%02d\", \"EvalResourceName\": \"arn:aws:s3:::bucket-%d\", ", (i > first ? ", " : ""), i, r
      d = (i + r) % 3
      if (d == 0) printf "\"EvalDecision\": \"allowed\", \"MatchedStatements\": [{\"SourcePolicyId\": \"ReadAll\", \"SourcePolicyType\": \"user\"}]}"
      else if (d == 1) printf "\"EvalDecision\": \"implicitDeny\", \"MatchedStatements\": [], \"MissingContextValues\": []}"
      else printf "\"EvalDecision\": \"explicitDeny\", \"MatchedStatements\": [{\"SourcePolicyId\": \"DenyWrites\", \"SourcePolicyType\": \"user\"}]}"
    }
    print "]}"
  }'
}
resources=
: >"$mixed/$key.select"
for r in 1 2 3 4; do
  resources="$resources --resource arn:aws:s3:::bucket-$r"
  echo "r${r}a s3:Action50 --resource-arns=arn:aws:s3:::bucket-$r" >>"$mixed/$key.select"
  echo "r${r}b s3:Action60 --resource-arns=arn:aws:s3:::bucket-$r" >>"$mixed/$key.select"
  answer $r 1 50 >"$mixed/$key.r${r}a.stdout"
  answer $r 51 60 >"$mixed/$key.r${r}b.stdout"
  echo "0.$((5 - r))" >"$mixed/$key.r${r}a.delay"
done
export FAKE_AWS_SCENARIO="$mixed"

# run_matrix NAME ARGS...: permissions s3 over the matrix, stdout to
# $WORK/NAME.out, stderr to $WORK/NAME.err, status to $WORK/NAME.status.
run_matrix() {
  name=$1
  shift
  reset_log
  set +e
  # shellcheck disable=SC2086 # the actions and resources are words
  "$DENISCOPE" permissions s3 $actions $resources --principal "$bob" --aws-cli "$FAKE_AWS" "$@" \
    >"$WORK/$name.out" 2>"$WORK/$name.err"
  echo $? >"$WORK/$name.status"
  set -e
}

# same NAME1 NAME2: the two runs gave the same output, error and status.
same() {
  for part in out err status; do
    cmp -s "$WORK/$1.$part" "$WORK/$2.$part" ||
      { diff -u "$WORK/$1.$part" "$WORK/$2.$part" >&2 || true; fail "$1 and $2 differ in $part"; }
  done
}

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

# Refused for rate one call in three: retried, and the report is unchanged.
run_matrix one --jobs 1
FAKE_AWS_THROTTLE=3 run_matrix throttled --jobs 4
same one throttled
[ "$(calls)" -gt 8 ] || fail "no call was tried again"
FAKE_AWS_THROTTLE=3 run_matrix throttled --jobs 1
same one throttled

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
