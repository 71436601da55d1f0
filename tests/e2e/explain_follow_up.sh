#!/bin/sh
# `explain --follow-up`: the administrator's side of a pasted denial, with a
# fake AWS CLI first on PATH that records how it was called.
set -eu
. "$(dirname "$0")/common.inc"

mkdir -p "$WORK/bin" "$WORK/scenario"
cp "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-aws/aws" "$WORK/bin/aws"
chmod +x "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"
export FAKE_AWS_SCENARIO="$WORK/scenario" FAKE_AWS_LOG="$WORK/log"
sc="$WORK/scenario"
corpus="$DENISCOPE_SOURCE_DIR/tests/corpus"
reset_scenario() {
  rm -f "$sc"/* "$WORK/log" "$WORK/log.env"
}
# calls: the recorded calls, one a line.
calls() {
  cat "$WORK/log" 2>/dev/null || true
}
# expect_calls LINES: the calls made, in order.
expect_calls() {
  expect_equal "$WORK/log" "$1"
}
caller='{"UserId": "AIDAEXAMPLE", "Account": "123456789012", "Arn": "arn:aws:iam::123456789012:user/admin"}'

# A botocore denial (the form of tests/corpus/botocore-assumerole-traceback-line.txt)
# naming a role session of the caller's account and no cause: the role is
# simulated, not the caller, and a note says so.
reset_scenario
cat >"$WORK/role.txt" <<'TEXT'
botocore.exceptions.ClientError: An error occurred (AccessDenied) when calling the AssumeRole operation: User: arn:aws:sts::123456789012:assumed-role/DataReader/alice is not authorized to perform: sts:AssumeRole on resource: arn:aws:iam::123456789012:role/Deploy
TEXT
echo "$caller" >"$sc/sts.get-caller-identity.stdout"
cat >"$sc/iam.simulate-principal-policy.stdout" <<'JSON'
{"EvaluationResults": [{"EvalActionName": "sts:AssumeRole", "EvalResourceName": "arn:aws:iam::123456789012:role/Deploy", "EvalDecision": "implicitDeny", "MatchedStatements": [], "MissingContextValues": []}]}
JSON
expect_status 0 "$DENISCOPE" explain --follow-up --json "$WORK/role.txt"
expect_calls "sts get-caller-identity --output json
iam simulate-principal-policy --policy-source-arn=arn:aws:iam::123456789012:role/DataReader --action-names sts:AssumeRole --resource-arns=arn:aws:iam::123456789012:role/Deploy --output json
"
for want in '"evidence_source": "policy_simulation"' '"decision": "implicit_deny"' \
  '"arn": "arn:aws:sts::123456789012:assumed-role/DataReader/alice"' \
  '"The simulation is for arn:aws:iam::123456789012:role/DataReader, the principal the error names, not for the caller arn:aws:iam::123456789012:user/admin."' \
  '"credential_source": "AWS default credential chain"'; do
  grep -qF "$want" "$WORK/out" || fail "role of the caller's account: no $want in $(cat "$WORK/out")"
done
# --profile and --region go to every call; the text report, and --redact.
reset_scenario
echo "$caller" >"$sc/sts.get-caller-identity.stdout"
echo '{"EvaluationResults": [{"EvalActionName": "sts:AssumeRole", "EvalResourceName": "arn:aws:iam::123456789012:role/Deploy", "EvalDecision": "implicitDeny", "MatchedStatements": [], "MissingContextValues": []}]}' \
  >"$sc/iam.simulate-principal-policy.stdout"
expect_status 0 "$DENISCOPE" explain --follow-up --redact --verbose --profile ops --region eu-west-1 "$WORK/role.txt"
[ "$(grep -c '^--profile ops --region eu-west-1 ' "$WORK/log")" -eq 2 ] || fail "profile and region: $(calls)"
grep -q '^  IAM policy simulation (simulated)$' "$WORK/out" || fail "text report: $(cat "$WORK/out")"
! grep -q '123456789012\|DataReader\|alice\|ops' "$WORK/out" || fail "--redact left an identifier: $(cat "$WORK/out")"

# A Java SDK denial (tests/corpus/java-v1-sts-exception-class.txt) naming a
# user of another account than the caller's: no simulation, a note saying
# whose credentials it needs.
reset_scenario
echo "$caller" >"$sc/sts.get-caller-identity.stdout"
expect_status 0 "$DENISCOPE" explain --follow-up --json "$corpus/java-v1-sts-exception-class.txt"
expect_calls "sts get-caller-identity --output json
"
grep -qF '"The denied principal arn:aws:iam::579974362352:user/qilin belongs to account 579974362352, not to the caller'"'"'s account 123456789012; the policy simulation and the decoding of the authorization message need credentials of account 579974362352."' \
  "$WORK/out" || fail "other account: $(cat "$WORK/out")"
grep -qF '"arn": "arn:aws:iam::579974362352:user/qilin"' "$WORK/out" || fail "the denied principal: $(cat "$WORK/out")"

# Terraform's EC2 denial with an encoded message (tests/corpus/terraform-old-ec2-encoded.txt):
# the caller stands in for the principal it does not name, and STS decodes it.
reset_scenario
echo "$caller" >"$sc/sts.get-caller-identity.stdout"
cat >"$sc/sts.decode-authorization-message.stdout" <<'JSON'
{
    "DecodedMessage": "{\"allowed\":false,\"explicitDeny\":false,\"matchedStatements\":{\"items\":[]},\"failures\":{\"items\":[]},\"context\":{\"principal\":{\"id\":\"AIDAEXAMPLE\",\"arn\":\"arn:aws:iam::123456789012:user/admin\"},\"action\":\"ec2:RunInstances\",\"resource\":\"arn:aws:ec2:us-east-1:123456789012:instance/*\",\"conditions\":{\"items\":[]}}}"
}
JSON
expect_status 0 "$DENISCOPE" explain --follow-up --json "$corpus/terraform-old-ec2-encoded.txt"
[ "$(grep -c '^sts decode-authorization-message --encoded-message=QXdPNaIegKKNwIX54FPmRmeyDRnNY5FRj5xftd0oRvzujmvMcr3GISKoV5XXyCBUB9f' "$WORK/log")" -eq 1 ] ||
  fail "decoding: $(calls)"
for want in '"evidence_source": "decoded_authorization_message"' '"action": "ec2:RunInstances"' \
  '"arn": "arn:aws:iam::123456789012:user/admin"'; do
  grep -qF "$want" "$WORK/out" || fail "encoded message: no $want in $(cat "$WORK/out")"
done

# An authorization ID (AWS's own example wording): its details, in the region
# of the console URL the text gives.
reset_scenario
cat >"$WORK/details.txt" <<'TEXT'
An error occurred (AccessDenied) when calling the CreateInstanceProfile operation: User: arn:aws:iam::123456789012:user/janedoe is not authorized to perform: iam:CreateInstanceProfile on resource: arn:aws:iam::123456789012:instance-profile/my-instance-profile with an explicit deny in an identity-based policy: arn:aws:iam::123456789012:policy/ExampleDenyPolicy. Go to https://us-east-1.console.aws.amazon.com/iam/home?region=us-east-1#/authorization-details/EXAMPLE for complete details, or call the GetRequestAuthorizationDetails API with the following authorization id: EXAMPLE1234/abc=
TEXT
echo "$caller" >"$sc/sts.get-caller-identity.stdout"
cat >"$sc/iam-toolbox.get-request-authorization-details.stdout" <<'JSON'
{"evaluations": [{"action": "iam:CreateInstanceProfile", "resource": "arn:aws:iam::123456789012:instance-profile/my-instance-profile", "evaluatedEffect": "EXPLICIT_DENY", "matchedPolicies": [{"uri": "arn:aws:iam::123456789012:policy/ExampleDenyPolicy", "matchedStatements": [{"sid": "DenyAll", "evaluatedEffect": "DENY"}]}]}], "policies": [{"uri": "arn:aws:iam::123456789012:policy/ExampleDenyPolicy", "type": "IDENTITY_POLICY"}]}
JSON
expect_status 0 "$DENISCOPE" explain --follow-up --json "$WORK/details.txt"
expect_calls "--region us-east-1 sts get-caller-identity --output json
--region us-east-1 iam-toolbox get-request-authorization-details --authorization-id=EXAMPLE1234/abc= --output json
"
grep -qF '"evidence_source": "request_authorization_details"' "$WORK/out" || fail "details: $(cat "$WORK/out")"

# Without --follow-up, explain never starts the AWS CLI, whatever the text holds.
reset_scenario
for text in "$WORK/role.txt" "$WORK/details.txt" "$corpus/terraform-old-ec2-encoded.txt"; do
  expect_status 0 "$DENISCOPE" explain --json "$text"
done
[ ! -e "$WORK/log" ] || fail "the AWS CLI was started: $(calls)"
