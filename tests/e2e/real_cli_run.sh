#!/bin/sh
# `run` over the real AWS CLI v2: the wrapped command and every follow-up call
# go through the real client to the fake endpoint on 127.0.0.1.
set -eu
. "$(dirname "$0")/common.inc"
. "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-endpoint/harness.sh"

start_endpoint

caller=arn:aws:sts::123456789012:assumed-role/DataReader/alice
object=arn:aws:s3:::example-reports/2026/q3.csv
chain="AWS default credential chain"

# S3 denies a read for want of an identity-based allow and says so: the quoted
# resource is read, the cause comes from the message (no simulation), and the
# follow-up call keeps the command's region.
scenario s3-no-identity-allow
expect_status 254 "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- \
  aws s3api get-object --region eu-west-1 --bucket example-reports --key 2026/q3.csv "$WORK/q3.csv"
expect_json "$WORK/out" result=denied exit_code=254 failure_kind=authorization identity.arn="$caller" \
  error.code=AccessDenied authorization.0.action=s3:GetObject authorization.0.resource="$object" \
  authorization.0.decision=implicit_deny authorization.0.cause=missing_identity_allow \
  authorization.0.evidence_source=aws_error authorization.0.confidence=reported authorization.1="<absent>" \
  remediation.0.candidate_policy.Statement.0.Action=s3:GetObject \
  remediation.0.candidate_policy.Statement.0.Resource="$object" credential_source="$chain" notes="<absent>"
expect_requests ops="s3.GetObject sts.GetCallerIdentity" 0.path=/example-reports/2026/q3.csv \
  0.region=eu-west-1 1.region=eu-west-1
# Standard error is the AWS CLI's own, streamed as it came; the report is on stdout.
grep -q '^An error occurred (AccessDenied) when calling the GetObject operation' "$WORK/err" &&
  ! grep -q 'DENIED\|deniscope' "$WORK/err" || fail "stderr under --json: $(cat "$WORK/err")"

# A service control policy denies it: no simulation either; the follow-up call
# signs with the same profile's credentials as the command.
scenario s3-scp-deny
cat >"$AWS_SHARED_CREDENTIALS_FILE" <<'EOF'
[dev]
aws_access_key_id = AKIAI44QH8DHBEXAMPLE
aws_secret_access_key = je7MtGbClwBF/2Zp9Utk/h3yCo8nvbEXAMPLEKEY
EOF
expect_status 254 "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- \
  aws --profile dev s3api get-object --bucket example-reports --key 2026/q3.csv "$WORK/q3.csv"
: >"$AWS_SHARED_CREDENTIALS_FILE"
expect_json "$WORK/out" failure_kind=authorization authorization.0.resource="$object" \
  authorization.0.decision=explicit_deny authorization.0.cause=service_control_policy \
  authorization.0.confidence=reported remediation.0.candidate_policy="<absent>" \
  credential_source="AWS CLI --profile dev"
expect_requests ops="s3.GetObject sts.GetCallerIdentity" \
  0.access_key=AKIAI44QH8DHBEXAMPLE 1.access_key=AKIAI44QH8DHBEXAMPLE

# `aws s3 cp` asks for the object's head first; S3 answers 403 without a body
# and the AWS CLI names the status code. The action comes from the operation
# and the object from the command line; the simulation of that request allows
# it (something other than the role's policy denied), and the finding says it
# is incomplete when the SDK's record of its calls is not heard
# (real_cli_monitor.sh has the case where it is).
scenario s3-head-forbidden
expect_status 1 "$DENISCOPE" run --json --no-monitor --no-policy-validation --diagnostic-timeout 60 -- \
  aws s3 cp s3://example-reports/2026/q3.csv "$WORK/q3.csv"
expect_json "$WORK/out" exit_code=1 failure_kind=authorization error.code=403 error.message=Forbidden \
  authorization.0.action=s3:GetObject authorization.0.resource="$object" authorization.0.decision=allowed \
  authorization.0.cause="<absent>" authorization.0.evidence_source=policy_simulation \
  authorization.0.confidence=incomplete identity.arn="$caller"
expect_requests ops="s3.HeadObject sts.GetCallerIdentity iam.SimulatePrincipalPolicy" 0.method=HEAD

# STS names the action and the role but no cause: the real CLI simulates the
# denied request as the caller's role.
scenario sts-assume-role-denied
deploy=arn:aws:iam::123456789012:role/Deploy
expect_status 254 "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- \
  aws sts assume-role --role-arn "$deploy" --role-session-name deploy
expect_json "$WORK/out" failure_kind=authorization authorization.0.action=sts:AssumeRole \
  authorization.0.resource="$deploy" authorization.0.decision=implicit_deny \
  authorization.0.cause=missing_identity_allow authorization.0.evidence_source=policy_simulation \
  authorization.0.confidence=simulated remediation.0.candidate_policy.Statement.0.Resource="$deploy" notes="<absent>"
role=arn:aws:iam::123456789012:role/DataReader
expect_requests ops="sts.AssumeRole sts.GetCallerIdentity iam.SimulatePrincipalPolicy" \
  2.params="{\"ActionNames.member.1\":\"sts:AssumeRole\",\"PolicySourceArn\":\"$role\",\"ResourceArns.member.1\":\"$deploy\"}"

# EC2 hands out an encoded authorization failure message: STS decodes it, and
# the message itself never reaches the report.
scenario ec2-encoded-denial
expect_status 254 "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- \
  aws ec2 run-instances --image-id ami-0abcdef1234567890 --instance-type p4d.24xlarge --count 1
expect_json "$WORK/out" failure_kind=authorization error.code=UnauthorizedOperation \
  error.message="You are not authorized to perform this operation. Encoded authorization failure message: [REDACTED]" \
  authorization.0.action=ec2:RunInstances authorization.0.resource="arn:aws:ec2:us-east-1:123456789012:instance/*" \
  authorization.0.decision=explicit_deny authorization.0.cause=unknown \
  authorization.0.evidence_source=decoded_authorization_message authorization.0.confidence=verified
# The identity lookup and the decoding are made at the same time: either order.
if ! (expect_requests ops="ec2.RunInstances sts.GetCallerIdentity sts.DecodeAuthorizationMessage") 2>/dev/null; then
  expect_requests ops="ec2.RunInstances sts.DecodeAuthorizationMessage sts.GetCallerIdentity"
fi
grep -q '"EncodedMessage": "4GIOHlTkIaWHQD0Q0m6XSnuUMCm-9KKxD3dKd2oqJ2lW_yZmBiHVnfm9' "$REQUESTS" ||
  fail "decode call: $(cat "$REQUESTS")"

# KMS names neither action nor resource: the action is completed from the
# operation, and with no resource there is nothing to simulate.
scenario kms-decrypt-denied
expect_status 254 "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- \
  aws kms decrypt --ciphertext-blob Y2lwaGVydGV4dA==
expect_json "$WORK/out" failure_kind=authorization error.code=AccessDeniedException \
  authorization.0.action=kms:Decrypt authorization.0.resource="<absent>" authorization.0.decision=unknown \
  authorization.0.confidence=incomplete remediation="<absent>"
expect_requests ops="kms.Decrypt sts.GetCallerIdentity" 0.params.CiphertextBlob=Y2lwaGVydGV4dA==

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
"
[ ! -s "$WORK/out" ] || fail "stdout not empty: $(cat "$WORK/out")"
