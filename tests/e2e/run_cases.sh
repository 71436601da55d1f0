#!/bin/sh
# `run` end to end, with a fake AWS CLI first on PATH.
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
}

# A successful command: output passes through, no report, status 0.
reset_scenario
printf '2026-01-01 example-bucket\n' >"$sc/s3.ls.stdout"
printf 'a warning\n' >"$sc/s3.ls.stderr"
expect_status 0 "$DENISCOPE" run -- aws s3 ls
expect_equal "$WORK/out" "2026-01-01 example-bucket
"
expect_equal "$WORK/err" "a warning
"
# The same with --json and --redact: replayed byte for byte, never masked.
printf 'key AKIAIOSFODNN7EXAMPLE\n' >"$sc/s3.ls.stdout"
for flag in --json --redact; do
  expect_status 0 "$DENISCOPE" run $flag -- aws s3 ls
  expect_equal "$WORK/out" "key AKIAIOSFODNN7EXAMPLE
"
done

# Exit statuses of the wrapped command.
for pair in "1 1" "2 2" "254 254" "255 255"; do
  set -- $pair
  expect_status "$2" "$DENISCOPE" run -- sh -c "exit $1"
done
# A signal death counts as 128 + N, as a shell reports it.
expect_status 143 "$DENISCOPE" run -- sh -c 'kill -TERM $$'

# A program that cannot be started: 127 when it is not there (as a path or
# on PATH), 126 when it is there but cannot be run.
printf '#!/bin/sh\n' >"$WORK/not-executable"
mkdir "$WORK/a-directory"
for case in "127 $WORK/no-such-program No such file or directory" \
  "127 deniscope-no-such-program No such file or directory" \
  "126 $WORK/not-executable Permission denied" \
  "126 $WORK/a-directory Permission denied"; do
  set -- $case
  status=$1
  program=$2
  shift 2
  expect_status $status "$DENISCOPE" run -- "$program" arg
  expect_equal "$WORK/err" "deniscope: could not execute $program: $*
"
  expect_status $status "$DENISCOPE" run --redact -- "$program"
  expect_equal "$WORK/err" "deniscope: could not execute wrapped command (detail redacted)
"
done

# A failing program that is not the AWS CLI: its stderr, then the report.
expect_status 4 "$DENISCOPE" run --no-policy-validation -- sh -c 'echo boom >&2; exit 4'
expect_equal "$WORK/err" "boom

COMMAND FAILED

UnknownError: boom

deniscope found no reliable evidence of an IAM denial.
"
# ... and one that prints an AWS denial naming nothing, under --no-follow-up:
# no AWS call, no findings.
reset_scenario
expect_status 1 "$DENISCOPE" run --json --no-policy-validation --no-follow-up -- sh -c \
  'echo "An error occurred (AccessDenied) when calling the GetObject operation: Access Denied" >&2; exit 1'
grep -q '"failure_kind": "authorization"' "$WORK/out" || fail "not an authorization failure"
! grep -q '"authorization": \[' "$WORK/out" || fail "findings for a denial that names nothing"
[ ! -e "$WORK/log" ] || fail "the AWS CLI was called"
# A program that is not the AWS CLI (Terraform, through the Go SDK v2; the text
# of alphagov/govuk-infrastructure#2439) whose denial names the action and the
# layer, under --no-follow-up: the same offline findings as `explain`, and
# still no AWS call.
reset_scenario
cat >"$WORK/terraform-denial.txt" <<'EOF'
operation error Bedrock: PutModelInvocationLoggingConfiguration, https response error StatusCode: 403, User: arn:aws:sts::210287912431:assumed-role/terraform-cloud/terraform-run-h7rD1XcGWxHMDCG7 is not authorized to perform: iam:PassRole on resource: arn:aws:iam::210287912431:role/govuk-chat-bedrock-access-role because no identity-based policy allows the iam:PassRole action
EOF
expect_status 1 "$DENISCOPE" run --json --no-policy-validation --no-follow-up -- sh -c 'cat "$0" >&2; exit 1' "$WORK/terraform-denial.txt"
for want in '"failure_kind": "authorization"' '"action": "iam:PassRole"' \
  '"resource": "arn:aws:iam::210287912431:role/govuk-chat-bedrock-access-role"' '"decision": "implicit_deny"' \
  '"cause": "missing_identity_allow"' '"evidence_source": "aws_error"' '"confidence": "reported"' \
  '"Action": "iam:PassRole"'; do
  grep -qF "$want" "$WORK/out" || fail "non-AWS program: no $want in $(cat "$WORK/out")"
done
! grep -q '"notes"' "$WORK/out" || fail "notes for a program that is not the AWS CLI"
[ ! -e "$WORK/log" ] || fail "the AWS CLI was called"

# An S3 denial: identity lookup, no simulation (the message states the cause).
reset_scenario
cp "$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt" "$sc/s3api.get-object.stderr"
echo 254 >"$sc/s3api.get-object.status"
echo '{"UserId": "AROAEXAMPLE:alice", "Account": "123456789012", "Arn": "arn:aws:sts::123456789012:assumed-role/DataReader/alice"}' \
  >"$sc/sts.get-caller-identity.stdout"
expect_status 254 "$DENISCOPE" run --json --no-policy-validation -- aws --profile dev s3api get-object --bucket example-reports --key 2026/q3.csv out.csv
[ "$(wc -l <"$WORK/log")" -eq 2 ] || fail "expected the command and one identity call: $(cat "$WORK/log")"
grep -q '^--profile dev sts get-caller-identity --output json$' "$WORK/log" || fail "identity call: $(cat "$WORK/log")"
grep -q '"credential_source": "AWS CLI --profile dev"' "$WORK/out" || fail "credential source"
grep -q '"cause": "missing_identity_allow"' "$WORK/out" || fail "cause"
grep -q '"Resource": "arn:aws:s3:::example-reports/2026/q3.csv"' "$WORK/out" || fail "candidate policy"
# Under --json standard error is the command's own, as it wrote it.
cmp -s "$WORK/err" "$sc/s3api.get-object.stderr" || fail "stderr under --json: $(cat "$WORK/err")"
# The text report goes to standard error, after the command's own error text.
expect_status 254 "$DENISCOPE" run --no-policy-validation -- aws s3api get-object --bucket example-reports --key 2026/q3.csv out.csv
[ ! -s "$WORK/out" ] || fail "stdout not empty"
own=$(wc -c <"$sc/s3api.get-object.stderr")
cmp -s -n "$own" "$WORK/err" "$sc/s3api.get-object.stderr" || fail "the command's own error text does not come first: $(cat "$WORK/err")"
tail -c +"$((own + 1))" "$WORK/err" | grep -q '^DENIED: s3:GetObject' || fail "text report: $(cat "$WORK/err")"

# `aws s3 cp` whose HEAD request S3 refuses without a body: the action and the
# object come from the command line, and the simulation of that request
# follows, marked incomplete. (The AWS CLI's output for a denied HEAD, as
# users paste it in aws/aws-cli issues.)
reset_scenario
echo 'fatal error: An error occurred (403) when calling the HeadObject operation: Forbidden' >"$sc/s3.cp.stderr"
echo 1 >"$sc/s3.cp.status"
echo '{"UserId": "AROAEXAMPLE:alice", "Account": "123456789012", "Arn": "arn:aws-cn:sts::123456789012:assumed-role/DataReader/alice"}' \
  >"$sc/sts.get-caller-identity.stdout"
cat >"$sc/iam.simulate-principal-policy.stdout" <<'EOF'
{"EvaluationResults": [{"EvalActionName": "s3:GetObject", "EvalResourceName": "arn:aws-cn:s3:::example-reports/2026/q3.csv", "EvalDecision": "implicitDeny", "MatchedStatements": [], "MissingContextValues": []}]}
EOF
expect_status 1 "$DENISCOPE" run --json --no-policy-validation -- \
  aws s3 cp s3://example-reports/2026/q3.csv ./q3.csv --region cn-north-1
[ "$(wc -l <"$WORK/log")" -eq 3 ] || fail "expected the command, the identity and one simulation: $(cat "$WORK/log")"
grep 'simulate-principal-policy' "$WORK/log" | grep -q -- '--action-names s3:GetObject --resource-arns=arn:aws-cn:s3:::example-reports/2026/q3.csv' ||
  fail "simulation call: $(cat "$WORK/log")"
for want in '"code": "403"' '"action": "s3:GetObject"' '"resource": "arn:aws-cn:s3:::example-reports/2026/q3.csv"' \
  '"decision": "implicit_deny"' '"cause": "missing_identity_allow"' '"evidence_source": "policy_simulation"' \
  '"confidence": "incomplete"' '"Resource": "arn:aws-cn:s3:::example-reports/2026/q3.csv"'; do
  grep -qF "$want" "$WORK/out" || fail "inferred S3 request: no $want in $(cat "$WORK/out")"
done

# EC2's encoded authorization failure message, decoded: the explicit deny is
# not blamed on any policy type, and --verbose shows the matched statements
# and the request context. The decoded answer is the AWS CLI Command
# Reference's example for sts decode-authorization-message (shortened).
reset_scenario
echo 'An error occurred (UnauthorizedOperation) when calling the RunInstances operation: You are not authorized to perform this operation. Encoded authorization failure message: EXAMPLEWodyRNrtlQARDip-eTA6i6DrlUhHhPQrLWB_lAbl5pAKxl9mPDLexYcGBreyIKQC1BGBIpBKr3dFDkwqeO7e2NMk5j_hmzAiChJN-8oy3EwiCjkUW5fdRNjcRvscGlUo_MhqHqHpR-Ojau7BMjOTWwOtHPhV_Zaz87yENdipr745EjQwRd5LaoL3vN8_5ZfA9UiBMKDgVh1gjqZJFUiQoubv78V1RbHNYnK44ElGKmUWYa020I1y6TNS9LXoNmc62GzkfGvoPGhD13br5tXEOo1rAm3vsPewRDFNkYL-4_1MWWezhRNEpqvXBDXLI9xEux7YYkRtjd45NJLFzZynBUubV8NHOevVuighd1Mvz3OiA-1_oPSe4TBtjfN9s7kjU1z70WpVbUgrLVp1xXTK1rf9Ea7t8shPd-3VzKhjS5tLrweFxNOKwV2GtT76B_fRp8HTYz-pOu3FZjwYStfvTb3GHs3-6rLribGO9jZOktkfE6vqxlFzLyeDr4P2ihC1wty9tArCvvGzIAUNmARQJ2VVWPxioqgoqCzMaDMZEO7wkku7QeakEVZdf00qlNLMmcaVZb1UPNqD-JWP5pwe_mAyqh0NLw-r1S56YC_90onj9A80sNrHlI-tIiNd7tgNTYzDuPQYD2FMDBnp82V9eVmYGtPp5NIeSpuf3fOHanFuBZgENxZQZ2dlH3xJGMTtYayzZrRXjiq_SfX9zeBbpCvrD-0AJK477RM84vmtCrsUpJgx-FaoPIb8LmmKVBLpIB0iFhU9sEHPqKHVPi6jdxXqKaZaFGvYVmVOiuQdNQKuyk0p067POFrZECLjjOtNPBOZCcuEKEXAMPLE' \
  >"$sc/ec2.run-instances.stderr"
echo 254 >"$sc/ec2.run-instances.status"
echo '{"Arn": "arn:aws:sts::111122223333:assumed-role/Developer/Ana"}' >"$sc/sts.get-caller-identity.stdout"
cat >"$sc/sts.decode-authorization-message.stdout" <<'EOF'
{
    "DecodedMessage": "{\"allowed\":false,\"explicitDeny\":true,\"matchedStatements\":{\"items\":[{\"statementId\":\"VisualEditor0\",\"effect\":\"DENY\",\"principals\":{\"items\":[{\"value\":\"AROA123456789EXAMPLE\"}]},\"principalGroups\":{\"items\":[]},\"actions\":{\"items\":[{\"value\":\"ec2:RunInstances\"}]},\"resources\":{\"items\":[{\"value\":\"*\"}]},\"conditions\":{\"items\":[]}}]},\"failures\":{\"items\":[]},\"context\":{\"principal\":{\"id\":\"AROA123456789EXAMPLE:Ana\",\"arn\":\"arn:aws:sts::111122223333:assumed-role/Developer/Ana\"},\"action\":\"RunInstances\",\"resource\":\"arn:aws:ec2:us-east-1:111122223333:instance/*\",\"conditions\":{\"items\":[{\"key\":\"ec2:MetadataHttpPutResponseHopLimit\",\"values\":{\"items\":[{\"value\":\"2\"}]}},{\"key\":\"ec2:InstanceMarketType\",\"values\":{\"items\":[{\"value\":\"on-demand\"}]}},{\"key\":\"ec2:InstanceType\",\"values\":{\"items\":[{\"value\":\"t2.micro\"}]}}]}}}"
}
EOF
expect_status 254 "$DENISCOPE" run --verbose --no-policy-validation -- aws ec2 run-instances --image-id ami-0abcdef1234567890
grep -q '^  a policy statement explicitly denies the action$' "$WORK/err" || fail "decoded cause: $(cat "$WORK/err")"
grep -A1 '^Matched policy statements$' "$WORK/err" | grep -q '^  VisualEditor0 (DENY)$' || fail "matched statements: $(cat "$WORK/err")"
grep -A3 '^Request context$' "$WORK/err" | grep -q '^  ec2:InstanceType: t2.micro$' || fail "request context: $(cat "$WORK/err")"
! grep -q 'identity-based policy' "$WORK/err" || fail "an identity policy was blamed: $(cat "$WORK/err")"

# --no-sign-request: the skip note and no AWS call.
reset_scenario
cp "$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt" "$sc/s3api.get-object.stderr"
echo 254 >"$sc/s3api.get-object.status"
expect_status 254 "$DENISCOPE" run --json --no-policy-validation -- aws s3api get-object --no-sign-request --bucket b --key k out
[ "$(wc -l <"$WORK/log")" -eq 1 ] || fail "follow-up call despite --no-sign-request"
grep -q 'Follow-up diagnostics were skipped because the command used --no-sign-request.' "$WORK/out" || fail "skip note"
grep -q '"credential_source": "unsigned request (--no-sign-request)"' "$WORK/out" || fail "unsigned source"

# --no-follow-up: the AWS CLI command itself and no other call; the request
# inferred from the command line still completes the finding.
reset_scenario
cp "$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt" "$sc/s3api.get-object.stderr"
echo 254 >"$sc/s3api.get-object.status"
expect_status 254 "$DENISCOPE" run --json --no-policy-validation --no-follow-up -- aws s3api get-object --bucket b --key k out
[ "$(wc -l <"$WORK/log")" -eq 1 ] || fail "follow-up call despite --no-follow-up: $(cat "$WORK/log")"
grep -q '"cause": "missing_identity_allow"' "$WORK/out" || fail "--no-follow-up finding: $(cat "$WORK/out")"

# An identity lookup that times out leaves its note; the exit status stays the command's.
reset_scenario
cp "$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt" "$sc/s3api.get-object.stderr"
echo 254 >"$sc/s3api.get-object.status"
echo 5 >"$sc/sts.get-caller-identity.delay"
expect_status 254 "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 1 -- aws s3api get-object --bucket b --key k out
grep -q '"Could not determine the caller identity: AWS diagnostic call timed out (raise the limit with --diagnostic-timeout SECONDS)"' "$WORK/out" || fail "timeout note: $(cat "$WORK/out")"

# A report that cannot be written keeps the command's status.
reset_scenario
expect_status 3 sh -c "\"\$0\" run --json --no-policy-validation -- sh -c 'echo x >&2; exit 3' >&-" "$DENISCOPE"
expect_equal "$WORK/err" "x
deniscope: could not write diagnostic: Bad file descriptor
"

# A custom endpoint: the skip note and no follow-up call.
reset_scenario
cp "$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt" "$sc/s3api.get-object.stderr"
echo 254 >"$sc/s3api.get-object.status"
expect_status 254 "$DENISCOPE" run --json --no-policy-validation -- aws --endpoint-url http://127.0.0.1:9 s3api get-object --bucket b --key k out
[ "$(wc -l <"$WORK/log")" -eq 1 ] || fail "follow-up call despite --endpoint-url"
grep -q 'Follow-up diagnostics were skipped because the command used a custom endpoint.' "$WORK/out" || fail "endpoint skip note"

# A target resource in another account ends the notes with the mismatch note.
reset_scenario
printf 'An error occurred (AccessDeniedException) when calling the Decrypt operation: User: arn:aws:iam::123456789012:user/bob is not authorized to perform: kms:Decrypt on resource: arn:aws:kms:us-east-1:210987654321:key/1234abcd-12ab-34cd-56ef-1234567890ab because no resource-based policy allows the kms:Decrypt action\n' \
  >"$sc/kms.decrypt.stderr"
echo 254 >"$sc/kms.decrypt.status"
echo '{"Arn": "arn:aws:iam::123456789012:user/bob"}' >"$sc/sts.get-caller-identity.stdout"
expect_status 254 "$DENISCOPE" run --json --no-policy-validation -- aws kms decrypt --ciphertext-blob fileb://x
grep -q '"Caller account 123456789012 differs from target resource account 210987654321; check the selected profile or cross-account access."' \
  "$WORK/out" || fail "mismatch note: $(cat "$WORK/out")"

# More than 1 MiB of stderr: only its end is analysed, and the note says so.
reset_scenario
expect_status 1 "$DENISCOPE" run --json --no-policy-validation -- sh -c \
  'head -c 1100000 /dev/zero | tr "\0" x >&2; echo >&2; echo "An error occurred (NoSuchBucket) when calling the ListObjectsV2 operation: The specified bucket does not exist" >&2; exit 1'
grep -q '"failure_kind": "resource_not_found"' "$WORK/out" || fail "tail not analysed"
grep -q '"Only the final 1 MiB of command stderr was analyzed; earlier output was truncated."' "$WORK/out" || fail "tail note"

# A successful command's stderr streams whole; held back under --redact, it
# is replayed up to its limit and a line says it was cut.
expect_status 0 "$DENISCOPE" run -- sh -c 'head -c 9000000 /dev/zero >&2'
[ "$(wc -c <"$WORK/err")" -eq 9000000 ] || fail "streamed stderr is not whole"
expect_status 0 "$DENISCOPE" run --redact -- sh -c 'head -c 9000000 /dev/zero >&2'
[ "$(head -c 8388608 "$WORK/err" | wc -c)" -eq 8388608 ] || fail "replayed stderr too short"
tail -n 1 "$WORK/err" | grep -q '^deniscope: command stderr exceeded the 8 MiB replay limit and was truncated$' || fail "stderr overflow line"
# ... and standard output over the capture limit under --redact, which names --json.
expect_status 0 "$DENISCOPE" run --redact -- sh -c 'head -c 67200000 /dev/zero'
[ "$(wc -c <"$WORK/out")" -eq 67108864 ] || fail "replayed stdout is not the 64 MiB kept"
expect_equal "$WORK/err" "deniscope: command stdout exceeded the 64 MiB --json replay limit and was truncated
"

# A text that holds two different denials: the first is diagnosed, a note names the other.
reset_scenario
expect_status 1 "$DENISCOPE" run --json --no-policy-validation -- \
  sh -c 'cat "$0" >&2; exit 1' "$DENISCOPE_SOURCE_DIR/tests/corpus/go-v1-two-denials-400.txt"
grep -q 'redshift-serverless:GetWorkgroup' "$WORK/out" || fail "the first denial is not diagnosed"
grep -q '"The error text holds 1 more denial than the one diagnosed: memorydb:DescribeClusters."' "$WORK/out" ||
  fail "no note about the second denial"
