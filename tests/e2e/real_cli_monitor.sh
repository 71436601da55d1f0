#!/bin/sh
# `run` listening to the client-side monitoring of the real AWS CLI v2: the
# SDK's own record of each call names the failing one and its error,
# whatever the command printed.
set -eu
. "$(dirname "$0")/common.inc"
. "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-endpoint/harness.sh"

start_endpoint

object=arn:aws:s3:::example-reports/2026/q3.csv
upload=arn:aws:s3:::example-reports/2026/q4.csv
mkdir -p "$WORK/up"
printf 'a,b\n' >"$WORK/up/q4.csv"

# The command sees the four variables, with a port and a client ID of this
# run; a user's own AWS_CSM_* setting or --no-monitor leaves it alone.
show_csm='env | grep "^AWS_CSM_" | sort'
expect_status 0 "$DENISCOPE" run -- sh -c "$show_csm"
grep -qx 'AWS_CSM_ENABLED=true' "$WORK/out" || fail "no AWS_CSM_ENABLED: $(cat "$WORK/out")"
grep -qx 'AWS_CSM_HOST=127.0.0.1' "$WORK/out" || fail "no AWS_CSM_HOST: $(cat "$WORK/out")"
grep -qx 'AWS_CSM_PORT=[0-9][0-9]*' "$WORK/out" || fail "no AWS_CSM_PORT: $(cat "$WORK/out")"
grep -qx 'AWS_CSM_CLIENT_ID=..*' "$WORK/out" || fail "no AWS_CSM_CLIENT_ID: $(cat "$WORK/out")"
first_id=$(grep '^AWS_CSM_CLIENT_ID=' "$WORK/out")
expect_status 0 "$DENISCOPE" run -- sh -c "$show_csm"
[ "$(grep '^AWS_CSM_CLIENT_ID=' "$WORK/out")" != "$first_id" ] || fail "the client ID is the same in two runs"
expect_status 0 env AWS_CSM_PORT=31000 "$DENISCOPE" run -- sh -c "$show_csm"
expect_equal "$WORK/out" "AWS_CSM_PORT=31000
"
expect_status 0 "$DENISCOPE" run --no-monitor -- sh -c "$show_csm || true"
expect_equal "$WORK/out" ""

# A bodiless HEAD denial: the record names HeadObject, the command line the
# object, and together they are the request (not an incomplete guess).
scenario s3-head-forbidden
expect_status 254 "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- \
  aws s3api head-object --bucket example-reports --key 2026/q3.csv
expect_json "$WORK/out" failure_kind=authorization error.code=403 error.message=Forbidden \
  authorization.0.action=s3:GetObject authorization.0.resource="$object" \
  authorization.0.evidence_source=policy_simulation authorization.0.confidence=simulated \
  notes='["The request (s3:GetObject) was named by the SDK'"'"'s own record of the failing call (S3 HeadObject)."]' \
  calls='[{"service":"S3","operation":"HeadObject","region":"us-east-1","status":403,"error_code":"403","count":1}]'
# The follow-up calls are not monitored: only the command's call was recorded.
expect_requests ops="s3.HeadObject sts.GetCallerIdentity iam.SimulatePrincipalPolicy"
expect_status 254 "$DENISCOPE" run --json --no-monitor --no-policy-validation --diagnostic-timeout 60 -- \
  aws s3api head-object --bucket example-reports --key 2026/q3.csv
expect_json "$WORK/out" authorization.0.action=s3:GetObject authorization.0.confidence=incomplete \
  notes="<absent>" calls="<absent>"

# `aws s3 sync` lists the destination, then its upload is denied: the calls
# are listed in order, and --verbose shows them too.
scenario s3-put-denied
expect_status 1 "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- \
  aws s3 sync "$WORK/up" s3://example-reports/2026/
expect_json "$WORK/out" failure_kind=authorization authorization.0.action=s3:PutObject \
  authorization.0.resource="$upload" authorization.0.cause=missing_identity_allow \
  calls.0.operation=ListObjectsV2 calls.0.status=200 calls.0.error_code="" \
  calls.1.operation=PutObject calls.1.status=403 calls.1.error_code=AccessDenied calls.2="<absent>"
expect_status 1 "$DENISCOPE" run --verbose --no-policy-validation --diagnostic-timeout 60 -- \
  aws s3 sync "$WORK/up" s3://example-reports/2026/
grep -q '^AWS calls made by the command (as its SDK recorded them)$' "$WORK/err" || fail "no calls block: $(cat "$WORK/err")"
grep -qx '  S3 ListObjectsV2 us-east-1 200' "$WORK/err" || fail "no ListObjectsV2 row: $(cat "$WORK/err")"
grep -qx '  S3 PutObject us-east-1 403 AccessDenied' "$WORK/err" || fail "no PutObject row: $(cat "$WORK/err")"

# The denial printed cut short: the record still holds the whole sentence.
expect_status 1 "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- sh -c \
  'aws s3api put-object --bucket example-reports --key 2026/q4.csv --body "$0" 2>&1 | head -c 110 >&2; exit 1' \
  "$WORK/up/q4.csv"
expect_json "$WORK/out" failure_kind=authorization error.code=AccessDenied \
  authorization.0.action=s3:PutObject authorization.0.resource="$upload" \
  authorization.0.cause=missing_identity_allow authorization.0.confidence=reported \
  identity.arn=arn:aws:sts::123456789012:assumed-role/DataReader/alice \
  notes.0="The command's output did not show the whole error; it was read from the SDK's own record of the failing call (S3 PutObject)."

