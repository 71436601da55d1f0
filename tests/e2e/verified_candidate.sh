#!/bin/sh
# A candidate policy is verified: `run` simulates the denied action on the
# denied resource once more for the principal with the candidate added
# (--policy-input-list), and the remediation says whether that allows it, what
# still denies it, or why it was not checked. The denial is IAM's real
# wording (the IAM User Guide, "Troubleshoot access denied error messages");
# the simulation answers have the shape of the AWS CLI's documented example.
set -eu
. "$(dirname "$0")/common.inc"

mkdir -p "$WORK/bin" "$WORK/sc"
cp "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-aws/aws" "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"
export FAKE_AWS_SCENARIO="$WORK/sc" FAKE_AWS_LOG="$WORK/log"
# The reference is not reachable: its check says so and changes nothing here.
export DENISCOPE_REFERENCE_URL="https://127.0.0.1:1/"
sc="$WORK/sc"
printf '\nAn error occurred (AccessDenied) when calling the GetObject operation: User: arn:aws:sts::123456789012:assumed-role/DataReader/alice is not authorized to perform: s3:GetObject on resource: "arn:aws:s3:::example-reports/2026/q3.csv" because no identity-based policy allows the s3:GetObject action\n' \
  >"$sc/s3api.get-object.stderr"
echo 254 >"$sc/s3api.get-object.status"

# answer DECISION EXTRA: IAM's answer for the request, EXTRA its further members.
answer() {
  printf '{"EvaluationResults": [{"EvalActionName": "s3:GetObject", "EvalResourceName": "arn:aws:s3:::example-reports/2026/q3.csv", "EvalDecision": "%s"%s}]}\n' \
    "$1" "$2" >"$sc/iam.simulate-principal-policy.stdout"
}

while IFS='|' read -r decision extra status cause owner; do
  answer "$decision" "$extra"
  rm -f "$WORK/log" "$WORK/log.env"
  expect_status 254 "$DENISCOPE" run --json -- aws s3api get-object --bucket example-reports --key 2026/q3.csv q3.csv
  grep -q "^iam simulate-principal-policy --policy-source-arn=arn:aws:iam::123456789012:role/DataReader --action-names s3:GetObject --resource-arns=arn:aws:s3:::example-reports/2026/q3.csv --policy-input-list '{\"Statement\":\[{\"Action\":\"s3:GetObject\",\"Effect\":\"Allow\",\"Resource\":\"arn:aws:s3:::example-reports/2026/q3.csv\"}\],\"Version\":\"2012-10-17\"}' " \
    "$WORK/log" || fail "$status: the verifying call: $(cat "$WORK/log")"
  [ "$(jq -r '.remediation[0].verification.status' "$WORK/out")" = "$status" ] || fail "$status: $(cat "$WORK/out")"
  [ "$(jq -r '.remediation[0].verification.cause // ""' "$WORK/out")" = "$cause" ] || fail "$status $cause: $(cat "$WORK/out")"
  # The text report says it next to the policy check, with the next owner.
  expect_status 254 "$DENISCOPE" run -- aws s3api get-object --bucket example-reports --key 2026/q3.csv q3.csv
  grep -A2 '^Candidate verification$' "$WORK/err" >"$WORK/block"
  case $status in
    verified) grep -qx '  verified: IAM.s simulation allows the request with the candidate added\.' "$WORK/block" ;;
    still_denied) grep -q 'the candidate alone will not fix it\.$' "$WORK/block" && grep -qx "  next owner: $owner" "$WORK/block" ;;
  esac || fail "$status $cause text: $(cat "$WORK/err")"
done <<'CASES'
allowed|, "MatchedStatements": [{"SourcePolicyId": "PolicyInputList.1", "SourcePolicyType": "none"}]|verified||
implicitDeny|, "PermissionsBoundaryDecisionDetail": {"AllowedByPermissionsBoundary": false}|still_denied|permissions_boundary|whoever manages the principal's permissions boundary (an IAM administrator of its account)
implicitDeny|, "OrganizationsDecisionDetail": {"AllowedByOrganizations": false}|still_denied|service_control_policy|the AWS Organizations administrator (service control policies)
explicitDeny|, "MatchedStatements": [{"SourcePolicyId": "DenyReports", "SourcePolicyType": "role"}]|still_denied|identity_policy_explicit_deny|an IAM administrator of the principal's account (its identity-based policies)
CASES
# The statement that still denies is named.
grep -q '(DenyReports)' "$WORK/block" || fail "statement: $(cat "$WORK/block")"

# Not checked, and why: without a follow-up no AWS call is made for it.
rm -f "$WORK/log" "$WORK/log.env"
expect_status 254 "$DENISCOPE" run --json --no-follow-up -- aws s3api get-object --bucket example-reports --key 2026/q3.csv q3.csv
[ "$(jq -r '.remediation[0].verification.status' "$WORK/out")" = not_checked ] || fail "not checked: $(cat "$WORK/out")"
jq -r '.remediation[0].verification.detail' "$WORK/out" | grep -q '^deniscope did not ask AWS' || fail "why: $(cat "$WORK/out")"
! grep -q simulate-principal-policy "$WORK/log" || fail "simulated without a follow-up: $(cat "$WORK/log")"
# A simulation that fails leaves "not checked" with its reason.
rm -f "$sc/iam.simulate-principal-policy.stdout"
printf '\nAn error occurred (AccessDenied) when calling the SimulatePrincipalPolicy operation: User: arn:aws:sts::123456789012:assumed-role/DataReader/alice is not authorized to perform: iam:SimulatePrincipalPolicy on resource: arn:aws:iam::123456789012:role/DataReader because no identity-based policy allows the iam:SimulatePrincipalPolicy action\n' \
  >"$sc/iam.simulate-principal-policy.stderr"
echo 254 >"$sc/iam.simulate-principal-policy.status"
expect_status 254 "$DENISCOPE" run --json -- aws s3api get-object --bucket example-reports --key 2026/q3.csv q3.csv
[ "$(jq -r '.remediation[0].verification.status' "$WORK/out")" = not_checked ] || fail "failed simulation: $(cat "$WORK/out")"
jq -r '.remediation[0].verification.detail' "$WORK/out" | grep -q 'iam:SimulatePrincipalPolicy' || fail "reason: $(cat "$WORK/out")"
# --redact keeps the verdict and hides the reason, which may quote AWS.
expect_status 254 "$DENISCOPE" run --json --redact -- aws s3api get-object --bucket example-reports --key 2026/q3.csv q3.csv
[ "$(jq -r '.remediation[0].verification.detail' "$WORK/out")" = "the simulation with the candidate did not run (detail redacted)." ] ||
  fail "redacted: $(cat "$WORK/out")"

# explain --follow-up verifies too; a pasted error without it is not checked.
rm -f "$sc"/* "$WORK/log" "$WORK/log.env"
printf 'An error occurred (AccessDenied) when calling the GetObject operation: User: arn:aws:sts::123456789012:assumed-role/DataReader/alice is not authorized to perform: s3:GetObject on resource: "arn:aws:s3:::example-reports/2026/q3.csv" because no identity-based policy allows the s3:GetObject action\n' \
  >"$WORK/denial.txt"
echo '{"UserId": "AROAEXAMPLE:alice", "Account": "123456789012", "Arn": "arn:aws:sts::123456789012:assumed-role/DataReader/alice"}' \
  >"$sc/sts.get-caller-identity.stdout"
answer allowed ''
expect_status 0 "$DENISCOPE" explain --follow-up --validate-policy --json "$WORK/denial.txt"
[ "$(jq -r '.remediation[0].verification.status' "$WORK/out")" = verified ] || fail "explain --follow-up: $(cat "$WORK/out")"
grep -q -- '--policy-input-list ' "$WORK/log" || fail "explain --follow-up call: $(cat "$WORK/log")"
expect_status 0 "$DENISCOPE" explain --validate-policy --json "$WORK/denial.txt"
[ "$(jq -r '.remediation[0].verification.status' "$WORK/out")" = not_checked ] || fail "explain: $(cat "$WORK/out")"
