#!/bin/sh
# `run` over the real AWS CLI v2 when the failure is not a denial (an expired
# session, throttling, no credentials or region, a missing bucket, the
# endpoint down): the real client talks to the fake endpoint on 127.0.0.1,
# and no follow-up call is made.
set -eu
. "$(dirname "$0")/common.inc"
. "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-endpoint/harness.sh"

start_endpoint

# An expired session token: an authentication failure, no follow-up call.
scenario sts-expired-token
expect_status 254 env AWS_SESSION_TOKEN=FwoGZXIvYXdzEXAMPLETOKEN \
  "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- aws sts get-caller-identity
expect_json "$WORK/out" result=authentication_failure failure_kind=authentication error.code=ExpiredToken \
  error.message="The security token included in the request is expired" authorization="<absent>"
expect_requests ops=sts.GetCallerIdentity

# Throttled twice: the message is still told apart from the AWS CLI's words.
scenario sts-throttled
expect_status 254 env AWS_MAX_ATTEMPTS=2 \
  "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- aws sts get-caller-identity
expect_json "$WORK/out" result=throttled failure_kind=throttling error.code=Throttling error.message="Rate exceeded"
expect_requests ops="sts.GetCallerIdentity sts.GetCallerIdentity"

# No credentials at all, and no region: the AWS CLI stops before any request.
scenario s3-no-identity-allow
expect_status 253 env -u AWS_ACCESS_KEY_ID -u AWS_SECRET_ACCESS_KEY \
  "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- aws s3api get-object --bucket example-reports --key 2026/q3.csv "$WORK/q3.csv"
expect_json "$WORK/out" failure_kind=authentication error.code=NoCredentialsError notes="<absent>"
expect_status 253 env -u AWS_DEFAULT_REGION \
  "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- aws ec2 describe-instances
expect_json "$WORK/out" result=configuration_failure failure_kind=configuration
expect_requests ops=""

# A missing bucket.
scenario s3-no-such-bucket
expect_status 254 "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- aws s3 ls s3://example-missing
expect_json "$WORK/out" result=not_found failure_kind=resource_not_found error.code=NoSuchBucket \
  error.message="The specified bucket does not exist"
expect_requests ops=s3.ListObjectsV2 0.path=/example-missing 0.params.list-type=2

# The endpoint is down. Without --json the AWS CLI's own text comes first,
# then the report.
down="http://127.0.0.1:$(closed_port)"
expect_status 255 env FAKE_ENDPOINT_URL="$down" AWS_MAX_ATTEMPTS=1 \
  "$DENISCOPE" run --no-policy-validation --diagnostic-timeout 60 -- aws s3 ls s3://example-reports
expect_equal "$WORK/err" "
Could not connect to the endpoint URL: \"$down/example-reports?list-type=2&prefix=&delimiter=%2F&encoding-type=url\"

AWS NETWORK FAILURE

UnknownError: Could not connect to the endpoint URL: \"$down/example-reports?list-type=2&prefix=&delimiter=%2F&encoding-type=url\"

The request did not produce evidence of an IAM denial.

NEXT STEP
  Check that 127.0.0.1 resolves and can be reached from here (DNS, proxy, firewall or VPN).
"
[ ! -s "$WORK/out" ] || fail "stdout not empty: $(cat "$WORK/out")"
