#!/bin/sh
# `run` listening to the client-side monitoring of Debian's boto3 and of the
# real AWS CLI v2 under retries, a kill and a flood of forged datagrams.
set -eu
. "$(dirname "$0")/common.inc"
. "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-endpoint/harness.sh"

start_endpoint

object=arn:aws:s3:::example-reports/2026/q3.csv
upload=arn:aws:s3:::example-reports/2026/q4.csv
mkdir -p "$WORK/up"
printf 'a,b\n' >"$WORK/up/q4.csv"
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
