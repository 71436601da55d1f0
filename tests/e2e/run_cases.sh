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

# A program that cannot be started.
expect_status 126 "$DENISCOPE" run -- "$WORK/no-such-program" arg
expect_equal "$WORK/err" "deniscope: could not execute $WORK/no-such-program: No such file or directory
"
expect_status 126 "$DENISCOPE" run --redact -- "$WORK/no-such-program"
expect_equal "$WORK/err" "deniscope: could not execute wrapped command (detail redacted)
"

# A failing program that is not the AWS CLI: its stderr, then the report.
expect_status 4 "$DENISCOPE" run --no-policy-validation -- sh -c 'echo boom >&2; exit 4'
expect_equal "$WORK/err" "boom

COMMAND FAILED

UnknownError: boom

deniscope found no reliable evidence of an IAM denial.
"
# ... and one that prints an AWS denial: no follow-up, no findings.
reset_scenario
expect_status 1 "$DENISCOPE" run --json --no-policy-validation -- sh -c \
  'echo "An error occurred (AccessDenied) when calling the GetObject operation: Access Denied" >&2; exit 1'
grep -q '"failure_kind": "authorization"' "$WORK/out" || fail "not an authorization failure"
! grep -q '"authorization": \[' "$WORK/out" || fail "findings for a program that is not the AWS CLI"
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
[ ! -s "$WORK/err" ] || fail "stderr not empty under --json: $(cat "$WORK/err")"
# The text report goes to standard error and replaces the command's own error text.
expect_status 254 "$DENISCOPE" run --no-policy-validation -- aws s3api get-object --bucket example-reports --key 2026/q3.csv out.csv
[ ! -s "$WORK/out" ] || fail "stdout not empty"
head -c 70 "$WORK/err" | grep -q '^DENIED: s3:GetObject' || grep -q '^DENIED: s3:GetObject on' "$WORK/err" || fail "text report: $(cat "$WORK/err")"
! grep -q 'An error occurred' "$WORK/err" || fail "the command's own error text was replayed"

# --no-sign-request: the skip note and no AWS call.
reset_scenario
cp "$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt" "$sc/s3api.get-object.stderr"
echo 254 >"$sc/s3api.get-object.status"
expect_status 254 "$DENISCOPE" run --json --no-policy-validation -- aws s3api get-object --no-sign-request --bucket b --key k out
[ "$(wc -l <"$WORK/log")" -eq 1 ] || fail "follow-up call despite --no-sign-request"
grep -q 'Follow-up diagnostics were skipped because the command used --no-sign-request.' "$WORK/out" || fail "skip note"
grep -q '"credential_source": "unsigned request (--no-sign-request)"' "$WORK/out" || fail "unsigned source"

# An identity lookup that times out leaves its note; the exit status stays the command's.
reset_scenario
cp "$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt" "$sc/s3api.get-object.stderr"
echo 254 >"$sc/s3api.get-object.status"
echo 5 >"$sc/sts.get-caller-identity.delay"
expect_status 254 "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 1 -- aws s3api get-object --bucket b --key k out
grep -q '"Could not determine the caller identity: AWS diagnostic call timed out"' "$WORK/out" || fail "timeout note: $(cat "$WORK/out")"

# A report that cannot be written keeps the command's status.
reset_scenario
expect_status 3 sh -c "\"\$0\" run --json --no-policy-validation -- sh -c 'echo x >&2; exit 3' >&-" "$DENISCOPE"
expect_equal "$WORK/err" "deniscope: could not write diagnostic: Bad file descriptor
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

# A successful command whose stderr overflows the replay limit.
expect_status 0 "$DENISCOPE" run -- sh -c 'head -c 9000000 /dev/zero >&2'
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
