#!/bin/sh
# `permissions` end to end: status 0 whatever the decisions, the order of its
# argument checks, and a report whose reader is gone.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"

bob=arn:aws:iam::123456789012:user/bob
use_scenario reference

# Refused arguments: no AWS call and no request to the reference.
while IFS='|' read -r service action message; do
  reset_log
  expect_status 2 "$DENISCOPE" permissions "$service" --action "$action" --aws-cli "$FAKE_AWS"
  expect_equal "$WORK/err" "deniscope: $message
"
  [ "$(calls)" -eq 0 ] || fail "permissions $service --action $action: the AWS CLI was called"
done <<CASES
s3 |GetObject|Service must be an IAM service prefix such as s3, ec2, or secretsmanager.
s3|ec2:DescribeInstances|Action ec2:DescribeInstances does not belong to requested service s3.
s3|s3:*|Invalid IAM action: s3:*
CASES

# Without --action the reference is read first, so a bad resource shows only
# after it; the second request names the service document.
start_reference_server
reset_log
expect_status 2 "$DENISCOPE" permissions s3 --resource "" --principal "$bob" --aws-cli "$FAKE_AWS"
expect_equal "$WORK/err" "deniscope: Each resource must be * or a non-empty ARN of at most 2048 characters.
"
expect_equal "$WORK/reference/requests.log" "https GET /ok/v1/service-list.json
https GET /ok/v1/s3/s3.json
"
[ "$(calls)" -eq 0 ] || fail "the AWS CLI was called"
expect_status 2 "$DENISCOPE" permissions lambda --principal "$bob" --aws-cli "$FAKE_AWS"
grep -q '^deniscope: Could not retrieve AWS Service Authorization Reference: ' "$WORK/err" || fail "$(cat "$WORK/err")"
# It names the URL it tried, that no saved copy stood in, and the variables of a mirror.
grep -qF "(tried https://127.0.0.1:$https_port/ok/v1/lambda/lambda.json; no saved copy; for a mirror set DENISCOPE_REFERENCE_URL, and DENISCOPE_REFERENCE_CA_FILE for its CA)" \
  "$WORK/err" || fail "reference hint: $(cat "$WORK/err")"

# An answer that does not hold one result per action.
reset_log
expect_status 2 "$DENISCOPE" permissions s3 --action GetObject --action PutObject --principal "$bob" --aws-cli "$FAKE_AWS"
expect_equal "$WORK/err" "deniscope: IAM policy simulation returned 6 of 2 expected evaluation results.
"

# A reader that has gone before the report is written: status 2, and no
# error line, as the reader left on purpose. The simulation waits a little so
# that the reader is gone first.
mkdir "$WORK/slow"
cp "$SCENARIOS/reference/"* "$WORK/slow/"
echo 0.3 >"$WORK/slow/iam.simulate-principal-policy.delay"
export FAKE_AWS_SCENARIO="$WORK/slow"
reset_log
{
  set +e
  "$DENISCOPE" permissions s3 --principal "$bob" --aws-cli "$FAKE_AWS" 2>"$WORK/err"
  echo $? >"$WORK/status"
} | true
[ "$(cat "$WORK/status")" = 2 ] || fail "exit status $(cat "$WORK/status") with the reader gone"
expect_equal "$WORK/err" ""
