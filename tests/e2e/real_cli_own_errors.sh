#!/bin/sh
# What the real AWS CLI v2 prints on its own, before or instead of any AWS
# answer, read through `run` and through `explain` of the saved text.
set -eu
. "$(dirname "$0")/common.inc"
. "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-endpoint/harness.sh"

refused="http://127.0.0.1:$(closed_port)"
start_stalled_endpoint
stalled="http://127.0.0.1:$STALLED_PORT"

# The wrapper first on PATH reaches AWS CLI v2.
case $(FAKE_ENDPOINT_URL=$refused aws --version 2>&1) in
aws-cli/2.*) ;;
*) fail "the aws first on PATH is not AWS CLI v2: $(FAKE_ENDPOINT_URL=$refused aws --version 2>&1)" ;;
esac

# case_ NAME ENDPOINT CLI_STATUS KIND CODE CREDENTIAL_SOURCE ENV AWS_WORDS...
# Runs `deniscope run --json -- aws WORDS` with the env(1) arguments ENV, then
# `deniscope explain` on the AWS CLI's own standard error.
case_() {
  name=$1 endpoint=$2 status=$3 kind=$4 code=$5 source=$6 envs=$7
  shift 7
  : >"$WORK/cli-stderr"
  # shellcheck disable=SC2086 # ENV is a list of words
  expect_status "$status" env $envs FAKE_ENDPOINT_URL="$endpoint" FAKE_AWS_STDERR_COPY="$WORK/cli-stderr" \
    "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- "$@"
  [ -s "$WORK/cli-stderr" ] || fail "$name: the AWS CLI printed nothing"
  message=$(sed '/./,$!d' "$WORK/cli-stderr")
  expect_json "$WORK/out" exit_code="$status" failure_kind="$kind" error.code="$code" error.message="$message" \
    credential_source="$source" authorization="<absent>" notes="${expected_notes:-<absent>}"
  # Under --json, standard error is the AWS CLI's own, streamed as it came.
  cmp -s "$WORK/err" "$WORK/cli-stderr" || fail "$name: stderr under --json: $(cat "$WORK/err")"
  expect_status 0 "$DENISCOPE" explain --json "$WORK/cli-stderr"
  expect_json "$WORK/out" exit_code=1 failure_kind="$kind" error.code="$code" error.message="$message"
}

chain="AWS default credential chain"
role=arn:aws:iam::123456789012:role/Deploy

case_ no-credentials "$refused" 253 authentication NoCredentialsError "$chain" \
  "-u AWS_ACCESS_KEY_ID -u AWS_SECRET_ACCESS_KEY" aws sts get-caller-identity
case_ no-region "$refused" 253 configuration UnknownError "$chain" \
  "-u AWS_DEFAULT_REGION" aws ec2 describe-instances
# A missing profile: the one `aws configure list-profiles` call finds none here.
expected_notes='["No profile is configured yet (aws configure list-profiles lists none)."]'
case_ unknown-profile "$refused" 255 configuration UnknownError "AWS CLI --profile missing-profile" \
  "" aws --profile missing-profile sts get-caller-identity
expected_notes=
case_ missing-argument "$refused" 252 configuration UnknownError "$chain" \
  "" aws sts assume-role --role-arn "$role"
case_ parameter-validation "$refused" 252 configuration UnknownError "$chain" \
  "" aws sts assume-role --role-arn "$role" --role-session-name x
case_ connection-refused "$refused" 255 network UnknownError "$chain" \
  "AWS_MAX_ATTEMPTS=1" aws sts get-caller-identity
case_ connect-timeout "$stalled" 255 network UnknownError "$chain" \
  "AWS_MAX_ATTEMPTS=1" aws --cli-connect-timeout 1 sts get-caller-identity

# The texts themselves, so that a change of wording in the AWS CLI shows here.
grep -q '^Connect timeout on endpoint URL: "http://127.0.0.1:[0-9]*/"$' "$WORK/cli-stderr" ||
  fail "connect time-out text: $(cat "$WORK/cli-stderr")"
