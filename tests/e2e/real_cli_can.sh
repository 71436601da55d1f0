#!/bin/sh
# `can` over the real AWS CLI v2 and the fake endpoint: one simulation call
# per resource, answered by IAM's policy simulation.
set -eu
. "$(dirname "$0")/common.inc"
. "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-endpoint/harness.sh"

# Skipped only while this build says that `can` is not available yet.
command_available can s3:GetObject || exit 125
start_endpoint

object=arn:aws:s3:::example-reports/2026/q3.csv
role=arn:aws:iam::123456789012:role/DataReader
scenario simulation-allowed

# Allowed by the role's own policy: status 0.
expect_status 0 "$DENISCOPE" can --diagnostic-timeout 60 s3:GetObject --resource "$object" --json
expect_json "$WORK/out" result=simulated identity.arn=arn:aws:sts::123456789012:assumed-role/DataReader/alice \
  policy_source_arn="$role" service=s3 \
  authorization.0.action=s3:GetObject authorization.0.resource="$object" authorization.0.decision=allowed \
  authorization.0.cause="<absent>" authorization.0.policy=DataReaderAccess \
  authorization.0.evidence_source=policy_simulation authorization.0.confidence=simulated authorization.1="<absent>"
# Exactly these parameters: the AWS CLI keeps --max-items to itself.
expect_requests ops="sts.GetCallerIdentity iam.SimulatePrincipalPolicy" \
  1.params="{\"ActionNames.member.1\":\"s3:GetObject\",\"PolicySourceArn\":\"$role\",\"ResourceArns.member.1\":\"$object\"}"

# Not allowed: status 3, and the text report gives the reason.
scenario simulation-allowed
expect_status 3 "$DENISCOPE" can --diagnostic-timeout 60 S3:PutObject --resource "$object"
grep -q '^  - DENIED   s3:PutObject — no identity-based policy allows the action$' "$WORK/out" ||
  fail "decision line: $(cat "$WORK/out")"
grep -q '^Summary: 0 allowed, 1 denied, 0 unknown$' "$WORK/out" || fail "summary: $(cat "$WORK/out")"
expect_requests ops="sts.GetCallerIdentity iam.SimulatePrincipalPolicy" 1.params.ActionNames.member.1=s3:PutObject

# IAM refuses the simulation itself: the AWS CLI's error text is read.
scenario simulation-denied
expect_status 2 "$DENISCOPE" can --diagnostic-timeout 60 s3:GetObject --resource "$object"
expect_equal "$WORK/err" "deniscope: IAM denied the simulation request. \
The caller needs iam:SimulatePrincipalPolicy for $role.
"
[ ! -s "$WORK/out" ] || fail "a report despite the failure: $(cat "$WORK/out")"
