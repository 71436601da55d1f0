#!/bin/sh
# `doctor` end to end: the AWS CLI that cannot be started or answers too late,
# and a report that cannot be written.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"

# With the fake first on PATH, the default --aws-cli "aws" is the fake.
mkdir "$WORK/bin"
cp "$FAKE_AWS" "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"
use_scenario doctor-ready
reset_log
expect_status 0 "$DENISCOPE" doctor --profile dev --region eu-west-1
expect_equal "$FAKE_AWS_LOG" "--profile dev --region eu-west-1 sts get-caller-identity --output json
--profile dev --region eu-west-1 iam simulate-principal-policy --policy-source-arn=arn:aws:iam::123456789012:role/DataReader --action-names sts:GetCallerIdentity '--resource-arns=*' --max-items 1000 --output json
--version
iam-toolbox get-request-authorization-details
"

# The AWS CLI found on PATH with its version; the reference (a closed port
# here) unreachable, which changes no verdict.
sed -n '/^+ AWS CLI$/,/^$/p; /^- Service Authorization Reference/,/^$/p' "$WORK/out" >"$WORK/environment"
{
  printf '+ AWS CLI\n  %s\n  %s\n' "$WORK/bin/aws" "$(cat "$SCENARIOS/doctor-ready/none.stdout")"
  printf '  iam-toolbox: unknown to this AWS CLI; a newer AWS CLI v2 reports the exact policy layer\n\n'
  printf -- '- Service Authorization Reference (optional)\n'
  printf '  Unreachable. `permissions` needs --action, and generated policies are not checked.\n'
} >"$WORK/want"
head -n 7 "$WORK/environment" | cmp -s - "$WORK/want" || fail "environment: $(cat "$WORK/environment")"
sed -n 8p "$WORK/environment" | grep -q '^  Could not retrieve AWS Service Authorization Reference: ' ||
  fail "reference detail: $(cat "$WORK/environment")"
expect_status 0 "$DENISCOPE" doctor --json --redact
grep -q '"detail": "Could not reach the Service Authorization Reference (detail redacted)."' "$WORK/out" ||
  fail "$(cat "$WORK/out")"
! grep -q "$WORK" "$WORK/out" || fail "a path shown despite --redact"

# An AWS CLI that does not exist: NOT READY, on standard output.
expect_status 2 "$DENISCOPE" doctor --aws-cli "$WORK/no-such-aws"
grep -qx '  Could not determine the caller identity: No such file or directory' "$WORK/out" || fail "$(cat "$WORK/out")"
grep -qx "  $WORK/no-such-aws was not found, or is not an executable file." "$WORK/out" || fail "$(cat "$WORK/out")"
[ ! -s "$WORK/err" ] || fail "stderr: $(cat "$WORK/err")"
expect_status 2 "$DENISCOPE" doctor --redact --json --aws-cli "$WORK/no-such-aws"
grep -q '"detail": "Could not determine the caller identity (detail redacted)."' "$WORK/out" || fail "$(cat "$WORK/out")"
! grep -q 'no-such-aws\|No such file' "$WORK/out" || fail "detail shown despite --redact"

# An identity lookup that outlives --diagnostic-timeout.
mkdir "$WORK/slow"
cp "$SCENARIOS/doctor-ready/"* "$WORK/slow/"
echo 5 >"$WORK/slow/sts.get-caller-identity.delay"
export FAKE_AWS_SCENARIO="$WORK/slow"
reset_log
expect_status 2 "$DENISCOPE" doctor --diagnostic-timeout 1
grep -qx '  Could not determine the caller identity: AWS diagnostic call timed out (raise the limit with --diagnostic-timeout SECONDS)' "$WORK/out" || fail "$(cat "$WORK/out")"
# The lookup, then only the version of the AWS CLI and whether it knows iam-toolbox.
[ "$(calls)" -eq 3 ] || fail "a simulation followed a failed lookup: $(cat "$FAKE_AWS_LOG")"

# A READY report that cannot be written still ends with status 2.
use_scenario doctor-ready
for flag in "" --json; do
  expect_status 2 sh -c '"$0" doctor $1 >&-' "$DENISCOPE" "$flag"
done

# A failed identity lookup is told by its cause, as `run` tells it, each
# with its next step (texts: examples/expired-token.txt,
# examples/no-credentials.txt, examples/endpoint-connection.txt, botocore's
# ProfileNotFound text); the profile, region and credential source used are
# listed, and an AWS CLI whose --version is not the AWS CLI's is named so.
mkdir "$WORK/causes"
cp "$SCENARIOS/doctor-not-ready/"* "$WORK/causes/"
printf 'not a cli\n' >"$WORK/causes/none.stdout"
export FAKE_AWS_SCENARIO="$WORK/causes"
while IFS='|' read -r text cause step; do
  printf '\n%s\n' "$text" >"$WORK/causes/sts.get-caller-identity.stderr"
  expect_status 2 "$DENISCOPE" doctor --profile dev --region eu-west-1
  grep -q "^  $cause AWS CLI: .* Next step: $step" "$WORK/out" || fail "$cause: $(cat "$WORK/out")"
done <<'CASES'
An error occurred (ExpiredToken) when calling the GetCallerIdentity operation: The security token included in the request is expired|The AWS credentials or session expired\.|The credentials came from AWS CLI --profile dev
The config profile (dev) could not be found|The profile does not exist\.|No profile dev is in
Unable to locate credentials. You can configure credentials by running "aws configure".|The AWS CLI found no credentials\.|The AWS CLI looks for credentials
Could not connect to the endpoint URL: "https://sts.eu-west-1.amazonaws.com/"|AWS could not be reached\.|Check that sts.eu-west-1.amazonaws.com resolves
CASES
for setting in "profile: dev" "region: eu-west-1" "credential source: AWS CLI --profile dev" "deniscope: "; do
  grep -q "^  $setting" "$WORK/out" || fail "setting $setting: $(cat "$WORK/out")"
done
grep -qx '  not the AWS CLI: its --version answer is not the AWS CLI.s: not a cli' "$WORK/out" || fail "$(cat "$WORK/out")"
