#!/bin/sh
# `run` over the real AWS CLI v2 on denials of STS, EC2 and KMS: the
# simulation of the denied request, the decoding of an encoded message, an
# action completed from the operation. The wrapped command and every
# follow-up call go through the real client to the fake endpoint on 127.0.0.1.
set -eu
. "$(dirname "$0")/common.inc"
. "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-endpoint/harness.sh"

start_endpoint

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
