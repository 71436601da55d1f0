#!/bin/sh
# Access Troubleshooter over the real AWS CLI v2: Debian's 2.9.19 has no
# iam-toolbox command, so a service model written from AWS's API reference
# (tests/fixtures/fake-endpoint/iam-toolbox-service-2.json) is put on
# AWS_DATA_PATH, and the fake endpoint answers its two operations. This
# proves the command words, the region and the paging against the real
# client; without the model, the real client's refusal gives its note.
set -eu
. "$(dirname "$0")/common.inc"
. "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-endpoint/harness.sh"

start_endpoint
models="$WORK/models"
mkdir -p "$models/iam-toolbox/2018-05-10"
cp "$FAKE_ENDPOINT_DIR/iam-toolbox-service-2.json" "$models/iam-toolbox/2018-05-10/service-2.json"

object=arn:aws:s3:::example-reports/2026/q3.csv
deny=arn:aws:iam::123456789012:policy/DenyReports
key=arn:aws:kms:eu-west-1:123456789012:key/1234abcd-12ab-34cd-56ef-1234567890ab

# The details come in two pages, asked for in the command's region; the
# evaluated policy of the explicit deny is fetched once.
scenario s3-denied-with-authorization-id
expect_status 254 env AWS_DATA_PATH="$models" "$DENISCOPE" run --json --no-policy-validation \
  --diagnostic-timeout 60 -- aws s3api get-object --region eu-west-1 --bucket example-reports --key 2026/q3.csv \
  "$WORK/q3.csv"
expect_json "$WORK/out" failure_kind=authorization authorization.0.action=s3:GetObject \
  authorization.0.resource="$object" authorization.0.decision=explicit_deny \
  authorization.0.cause=identity_policy_explicit_deny authorization.0.policy="$deny" \
  authorization.0.statement_ids='["DenyReports"]' authorization.0.evidence_source=request_authorization_details \
  authorization.0.confidence=verified authorization.0.evaluated_statements.0.Sid=DenyReports \
  authorization.0.evaluated_statements.0.Effect=Deny authorization.0.evaluated_statements.1="<absent>" \
  authorization.1.action=kms:Decrypt authorization.1.resource="$key" authorization.1.decision=implicit_deny \
  authorization.1.cause=kms_key_policy authorization.2="<absent>" notes="<absent>" \
  remediation.0.candidate_policy="<absent>"
# The identity lookup runs beside the details: the toolbox calls in order.
grep '"service": "iam-toolbox"' "$REQUESTS" >"$WORK/toolbox.jsonl" || fail "no iam-toolbox request: $(cat "$REQUESTS")"
expect_json "$WORK/toolbox.jsonl" \
  ops="iam-toolbox.GetRequestAuthorizationDetails iam-toolbox.GetRequestAuthorizationDetails iam-toolbox.GetRequestAuthorizationPolicy" \
  0.method=GET 0.path=/authorization-details/EXAMPLEabc123 0.params="{}" 0.region=eu-west-1 \
  1.path=/authorization-details/EXAMPLEabc123 1.params.nextToken=AAMA-EFRSURBSGhqV2Z0T2pkZ3c9PQ 1.region=eu-west-1 \
  2.path=/authorization-details/EXAMPLEabc123/policy 2.params.policyUri="$deny" 2.region=eu-west-1

# The verbose text lists every check and the statement as AWS evaluated it.
expect_status 254 env AWS_DATA_PATH="$models" "$DENISCOPE" run --verbose --no-policy-validation \
  --diagnostic-timeout 60 -- aws s3api get-object --region eu-west-1 --bucket example-reports --key 2026/q3.csv \
  "$WORK/q3.csv"
for line in "  policy: $deny" "  statement: DenyReports" "  RESOURCE_CONTROL_POLICY r-examplerootid111: NO_IMPACT" \
  "  SERVICE_CONTROL_POLICY r-examplerootid111: ALLOW" "  PRINCIPAL: EXPLICIT_DENY (decides)" \
  "    \"Sid\": \"DenyReports\"" "  RESOURCE: IMPLICIT_DENY (decides)"; do
  grep -qxF "$line" "$WORK/err" || fail "no line '$line' in: $(cat "$WORK/err")"
done

# --redact: the statement keeps its grammar, not its identifiers.
expect_status 254 env AWS_DATA_PATH="$models" "$DENISCOPE" run --json --redact --no-policy-validation \
  --diagnostic-timeout 60 -- aws s3api get-object --region eu-west-1 --bucket example-reports --key 2026/q3.csv \
  "$WORK/q3.csv"
# The condition's account is the caller's: the same placeholder as the identity's.
expect_json "$WORK/out" identity.account_id="<account-id-1>" authorization.0.policy="<policy-arn-1>" \
  authorization.0.statement_ids='["<sid-1>"]' authorization.0.evaluated_statements.0.Sid="<sid-1>" \
  authorization.0.evaluated_statements.0.Resource="<resource-2>" authorization.0.evaluated_statements.0.Action="s3:*" \
  authorization.0.evaluated_statements.0.Condition='{"StringNotEquals":{"aws:PrincipalAccount":"<account-id-1>"}}'
if grep -q 123456789012 "$WORK/out"; then fail "an account ID under --redact: $(cat "$WORK/out")"; fi

