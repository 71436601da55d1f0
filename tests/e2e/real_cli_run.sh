#!/bin/sh
# `run` over the real AWS CLI v2 on denials of S3: the wrapped command and
# every follow-up call go through the real client to the fake endpoint on
# 127.0.0.1 (STS, EC2 and KMS: real_cli_run_follow_up.sh; failures that are
# not denials: real_cli_run_failures.sh).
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
