#!/bin/sh
# `run` listening to the client-side monitoring of the real AWS CLI v2 and of
# Debian's boto3: the SDK's own record of each call names the failing one,
# its error and its retries, whatever the command printed.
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

# A boto3 program that prints only its own words.
cat >"$WORK/upload.py" <<'PY'
import sys
import boto3
s3 = boto3.client("s3", endpoint_url=sys.argv[1])
try:
    s3.put_object(Bucket="example-reports", Key="2026/q4.csv", Body=b"a,b\n")
except Exception:
    print("upload failed", file=sys.stderr)
    sys.exit(1)
PY
/usr/bin/python3 -c 'import boto3' 2>/dev/null || fail "python3-boto3 is missing; run scripts/install-deps"
scenario s3-put-denied
expect_status 1 "$DENISCOPE" run --json --no-policy-validation -- /usr/bin/python3 "$WORK/upload.py" "$FAKE_ENDPOINT_URL"
expect_json "$WORK/out" failure_kind=authorization error.code=AccessDenied \
  error.message='User: arn:aws:sts::123456789012:assumed-role/DataReader/alice is not authorized to perform: s3:PutObject on resource: "arn:aws:s3:::example-reports/2026/q4.csv" because no identity-based policy allows the s3:PutObject action' \
  authorization.0.action=s3:PutObject authorization.0.resource="$upload" \
  authorization.0.cause=missing_identity_allow calls.0.operation=PutObject
# The principal the record's denial names is followed up in the record's region.
expect_requests ops="s3.PutObject sts.GetCallerIdentity" 1.region=us-east-1

# Throttled until the client gave up: the retries are a note, the failure is
# throttling.
scenario s3-put-slowdown
expect_status 254 env AWS_MAX_ATTEMPTS=3 "$DENISCOPE" run --json --no-policy-validation -- \
  aws s3api put-object --bucket example-reports --key 2026/q4.csv --body "$WORK/up/q4.csv"
expect_json "$WORK/out" failure_kind=throttling error.code=SlowDown \
  notes='["the command retried s3:PutObject 2 times after SlowDown before failing"]' \
  calls='[{"service":"S3","operation":"PutObject","region":"us-east-1","status":503,"error_code":"SlowDown","count":1}]'

# Killed while it still retried: no call ended, so its last failed attempt
# is the failing one.
expect_status 124 env AWS_MAX_ATTEMPTS=20 "$DENISCOPE" run --json --no-policy-validation -- \
  timeout -s TERM 3 aws s3api put-object --bucket example-reports --key 2026/q4.csv --body "$WORK/up/q4.csv"
expect_json "$WORK/out" exit_code=124 failure_kind=throttling error.code=SlowDown \
  calls.0.operation=PutObject calls.0.status=503 calls.0.error_code=SlowDown calls.1="<absent>"

# Another local process floods the port with datagrams of another client ID
# (forged denials of another request): the diagnosis is the same as without.
cat >"$WORK/flood.py" <<'PY'
import json, os, socket
port = int(os.environ["AWS_CSM_PORT"])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
forged = {"Version": 1, "ClientId": "someone-else", "Type": "ApiCall", "Service": "IAM", "Api": "DeleteRole",
          "Region": "eu-west-1", "FinalHttpStatusCode": 403, "FinalAwsException": "AccessDenied",
          "FinalAwsExceptionMessage": "User: arn:aws:iam::999999999999:user/mallory is not authorized to perform: iam:DeleteRole", "AttemptCount": 1}
datagram = json.dumps(forged).encode()
for _ in range(20000):
    s.sendto(datagram, ("127.0.0.1", port))
PY
scenario s3-head-forbidden
expect_status 254 "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- \
  aws s3api head-object --bucket example-reports --key 2026/q3.csv
mv "$WORK/out" "$WORK/quiet.json"
# The `aws` of this run floods first when monitored (the follow-up calls are
# not), then is the AWS CLI as before.
mkdir -p "$WORK/flood-bin"
cat >"$WORK/flood-bin/aws" <<SH
#!/bin/sh
[ -z "\${AWS_CSM_PORT:-}" ] || /usr/bin/python3 "$WORK/flood.py" || exit 99
exec "$WORK/bin/aws" "\$@"
SH
chmod +x "$WORK/flood-bin/aws"
PATH="$WORK/flood-bin:$PATH" expect_status 254 "$DENISCOPE" run --json --no-policy-validation \
  --diagnostic-timeout 60 -- aws s3api head-object --bucket example-reports --key 2026/q3.csv
cmp -s "$WORK/quiet.json" "$WORK/out" || { diff -u "$WORK/quiet.json" "$WORK/out" >&2; fail "the flood changed the diagnosis"; }
