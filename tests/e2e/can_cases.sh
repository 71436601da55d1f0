#!/bin/sh
# `can` end to end: exit statuses, error lines, and no AWS call before the
# arguments have passed.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"

# With the fake first on PATH, the default --aws-cli "aws" is the fake.
mkdir "$WORK/bin"
cp "$FAKE_AWS" "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"

# expect_no_call WHAT: the AWS CLI was not started since reset_log.
expect_no_call() {
  [ "$(calls)" -eq 0 ] || fail "$1: the AWS CLI was called: $(cat "$FAKE_AWS_LOG")"
}

# Refused arguments: status 2, one line, and no AWS call.
use_scenario can-two-resources
set -- "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*" "*"
too_many=
for r in "$@"; do too_many="$too_many --resource $r"; done
while IFS='|' read -r args message; do
  reset_log
  # shellcheck disable=SC2086 # the arguments are words
  set -f
  expect_status 2 "$DENISCOPE" can $args
  set +f
  expect_equal "$WORK/err" "deniscope: $message
"
  [ ! -s "$WORK/out" ] || fail "can $args: a report was written"
  expect_no_call "can $args"
done <<CASES
GetObject|Action must include its service prefix, for example s3:GetObject.
s_3:GetObject|Service must be an IAM service prefix such as s3, ec2, or secretsmanager.
s3:Get*|Invalid IAM action: s3:Get*
s3:|Invalid IAM action: s3:
s3:GetObject $too_many|At most 25 resources can be simulated in one command.
s3:GetObject --principal arn:aws:iam::123456789012:root|--principal must identify an IAM user or role.
s3:GetObject --principal example-bucket|--principal must be an IAM user or role ARN.
CASES
reset_log
expect_status 2 "$DENISCOPE" can s3:GetObject --resource ""
expect_equal "$WORK/err" "deniscope: Each resource must be * or a non-empty ARN of at most 2048 characters.
"
expect_no_call "an empty resource"

# Every resource allowed: status 0, in both layouts; the caller comes from STS.
for flag in "" --json; do
  reset_log
  expect_status 0 "$DENISCOPE" can S3:GetObject --resource arn:aws:s3:::example-reports/2026/q3.csv $flag
  [ ! -s "$WORK/err" ] || fail "stderr: $(cat "$WORK/err")"
  expect_equal "$FAKE_AWS_LOG" "sts get-caller-identity --output json
iam simulate-principal-policy --policy-source-arn=arn:aws:iam::123456789012:role/DataReader --action-names s3:GetObject --resource-arns=arn:aws:s3:::example-reports/2026/q3.csv --max-items 1000 --output json
"
done

# Failures of the AWS calls are the command's error.
use_scenario doctor-not-ready
reset_log
expect_status 2 "$DENISCOPE" can s3:GetObject
expect_equal "$WORK/err" "deniscope: Could not determine the caller identity with the command's AWS credentials.
"
use_scenario doctor-root
reset_log
expect_status 2 "$DENISCOPE" can s3:GetObject
expect_equal "$WORK/err" "deniscope: The current identity cannot be mapped to an IAM user or role.
"
[ "$(calls)" -eq 1 ] || fail "a root caller was simulated"
use_scenario doctor-ready-no-simulation
reset_log
expect_status 2 "$DENISCOPE" can s3:GetObject --json
expect_equal "$WORK/err" "deniscope: IAM denied the simulation request. The caller needs iam:SimulatePrincipalPolicy for arn:aws:iam::123456789012:user/bob.
"
[ ! -s "$WORK/out" ] || fail "a report was written after a failure"

# A simulation that outlives --diagnostic-timeout.
mkdir "$WORK/slow"
cp "$SCENARIOS/can-two-resources/"* "$WORK/slow/"
echo 5 >"$WORK/slow/iam.simulate-principal-policy.delay"
export FAKE_AWS_SCENARIO="$WORK/slow"
reset_log
expect_status 2 "$DENISCOPE" can s3:GetObject --diagnostic-timeout 1
expect_equal "$WORK/err" "deniscope: Could not run IAM policy simulation: AWS diagnostic call timed out (raise the limit with --diagnostic-timeout SECONDS)
"

# A report that cannot be written: status 2 and the write error, not a signal death.
use_scenario can-two-resources
reset_log
expect_status 2 sh -c '"$0" can s3:GetObject >&-' "$DENISCOPE"
expect_equal "$WORK/err" "deniscope: Could not write permission report: Bad file descriptor
"

# Several actions in one command: status 0 only when every decision is
# allowed. --with-policy simulates the file's policy as one more identity
# policy of the principal, passed compact as the one value of
# --policy-input-list.
mkdir "$WORK/multi"
cp "$SCENARIOS/can-two-resources/sts.get-caller-identity.stdout" "$WORK/multi/"
echo 'added --policy-input-list' >"$WORK/multi/iam.simulate-principal-policy.select"
simulation_answer "$WORK/multi/iam.simulate-principal-policy.stdout" implicitDeny '*' s3:GetObject s3:PutObject
simulation_answer "$WORK/multi/iam.simulate-principal-policy.added.stdout" allowed '*' s3:GetObject s3:PutObject
export FAKE_AWS_SCENARIO="$WORK/multi"
reset_log
expect_status 3 "$DENISCOPE" can s3:GetObject S3:PutObject s3:GetObject
grep -q " --action-names s3:GetObject s3:PutObject '--resource-arns=\*' " "$FAKE_AWS_LOG" || fail "actions: $(cat "$FAKE_AWS_LOG")"
[ "$(grep -c '^  - DENIED ' "$WORK/out")" -eq 2 ] || fail "two denials: $(cat "$WORK/out")"
cat >"$WORK/policy.json" <<'POLICY'
{
  "Version": "2012-10-17",
  "Statement": [
    { "Effect": "Allow", "Action": ["s3:GetObject", "s3:PutObject"], "Resource": "*" }
  ]
}
POLICY
reset_log
expect_status 0 "$DENISCOPE" can s3:GetObject s3:PutObject --with-policy "$WORK/policy.json"
grep -qF -- "--policy-input-list '{\"Statement\":[{\"Action\":[\"s3:GetObject\",\"s3:PutObject\"],\"Effect\":\"Allow\",\"Resource\":\"*\"}],\"Version\":\"2012-10-17\"}'" \
  "$FAKE_AWS_LOG" || fail "added policy: $(cat "$FAKE_AWS_LOG")"
grep -q '^Note: Simulated with the policy of --with-policy added' "$WORK/out" || fail "note: $(cat "$WORK/out")"
# A file that cannot serve: status 2, one line, no AWS call.
printf '[]' >"$WORK/array.json"
head -c 131073 /dev/zero | tr '\0' ' ' >"$WORK/large.json"
while IFS='|' read -r file message; do
  reset_log
  expect_status 2 "$DENISCOPE" can s3:GetObject --with-policy "$file"
  expect_equal "$WORK/err" "deniscope: --with-policy $file: $message
"
  expect_no_call "--with-policy $file"
done <<CASES
$WORK/none.json|cannot be read: No such file or directory
$WORK/array.json|is not one JSON object (a policy document such as {"Version": "2012-10-17", "Statement": [...]}).
$WORK/large.json|is larger than 131072 bytes, the most IAM policy simulation takes.
CASES
