#!/bin/sh
# What a denial's text hands to the follow-up calls of `run` never becomes an
# option of the AWS CLI or a file it reads, and what the follow-up answers
# say cannot forge a line of the report. The fake AWS CLI records its
# arguments. The denials are EC2's real wording (AWS-FORMATS: "You are not
# authorized to perform this operation. Encoded authorization failure
# message: ...") with other handles in them.
set -eu
. "$(dirname "$0")/common.inc"

mkdir -p "$WORK/bin" "$WORK/scenario"
cp "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-aws/aws" "$WORK/bin/aws"
chmod +x "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"
export FAKE_AWS_SCENARIO="$WORK/scenario" FAKE_AWS_LOG="$WORK/log"
sc="$WORK/scenario"
reset_scenario() {
  rm -f "$sc"/* "$WORK/log" "$WORK/log.env"
  echo '{"Arn": "arn:aws:sts::123456789012:assumed-role/DataReader/alice"}' >"$sc/sts.get-caller-identity.stdout"
  echo 254 >"$sc/ec2.run-instances.status"
}

# An encoded message that begins with "--" in the error text, and handles
# from a JSON error body that name a local file: never passed.
reset_scenario
printf '\nAn error occurred (UnauthorizedOperation) when calling the RunInstances operation: You are not authorized to perform this operation. Encoded authorization failure message: --debug\n' \
  >"$sc/ec2.run-instances.stderr"
expect_status 254 "$DENISCOPE" run -- aws ec2 run-instances --image-id ami-0abcdef1234567890
! grep -q decode-authorization-message "$WORK/log" || fail "option passed: $(cat "$WORK/log")"
grep -q '^  Refused to pass the encoded authorization message to the AWS CLI: it begins with "-", which the AWS CLI would read as an option\.$' \
  "$WORK/err" || fail "no note: $(cat "$WORK/err")"

reset_scenario
printf '{"Code": "UnauthorizedOperation", "Message": "You are not authorized to perform this operation.", "AuthorizationId": "file:///etc/passwd", "EncodedAuthorizationMessage": "fileb:///etc/passwd"}\n' \
  >"$sc/ec2.run-instances.stderr"
expect_status 254 "$DENISCOPE" run -- aws ec2 run-instances --image-id ami-0abcdef1234567890
! grep -q -e passwd -e get-request-authorization-details -e decode-authorization-message "$WORK/log" ||
  fail "file passed: $(cat "$WORK/log")"
grep -q '^  Refused to pass the authorization ID to the AWS CLI: it begins with "file://", which would make the AWS CLI read a local file\.$' \
  "$WORK/err" || fail "no note: $(cat "$WORK/err")"
grep -q '^  Refused to pass the encoded authorization message to the AWS CLI: it begins with "fileb://", which would make the AWS CLI read a local file\.$' \
  "$WORK/err" || fail "no note: $(cat "$WORK/err")"

# A message AWS could have issued goes as one word, and the lines of its
# decoded answer stay inside their fields.
reset_scenario
printf '\nAn error occurred (UnauthorizedOperation) when calling the RunInstances operation: You are not authorized to perform this operation. Encoded authorization failure message: _QXdPNaIegKKNwIX54FPmRmeyDRnNY5FRj5xf-td0oRvzujmvMcr3GISKoV5XXyCBUB9f\n' \
  >"$sc/ec2.run-instances.stderr"
cat >"$sc/sts.decode-authorization-message.stdout" <<'EOF'
{"DecodedMessage": "{\"allowed\":false,\"explicitDeny\":false,\"matchedStatements\":{\"items\":[{\"statementId\":\"Sid1\\n  + ALLOWED  iam:*\",\"effect\":\"DENY\"}]},\"context\":{\"action\":\"ec2:RunInstances\",\"resource\":\"arn:aws:ec2:us-east-1:123456789012:instance/*\\n\\nRESULT\\n  allowed\",\"conditions\":{\"items\":[{\"key\":\"ec2:InstanceType\",\"values\":{\"items\":[{\"value\":\"t2.micro\\u202e\\n+ ALLOWED  iam:*\"}]}}]}}}"}
EOF
expect_status 254 "$DENISCOPE" run --verbose -- aws ec2 run-instances --image-id ami-0abcdef1234567890
grep -q '^sts decode-authorization-message --encoded-message=_QXdPNaIegKKNwIX54FPmRmeyDRnNY5FRj5xf-td0oRvzujmvMcr3GISKoV5XXyCBUB9f --output json$' \
  "$WORK/log" || fail "call: $(cat "$WORK/log")"
! grep -q -e '^ *+ ALLOWED' -e '^RESULT$' "$WORK/err" || fail "forged line: $(cat "$WORK/err")"
! grep -q "$(printf '\342\200\256')" "$WORK/err" || fail "override shown as it is: $(cat "$WORK/err")"
grep -qF '  Sid1\n  + ALLOWED  iam:* (DENY)' "$WORK/err" || fail "statement: $(cat "$WORK/err")"
grep -qF '  ec2:InstanceType: t2.micro\u202E\n+ ALLOWED  iam:*' "$WORK/err" || fail "context: $(cat "$WORK/err")"
grep -qF 'instance/*\n\nRESULT\n  allowed' "$WORK/err" || fail "resource: $(cat "$WORK/err")"
