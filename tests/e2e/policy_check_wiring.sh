#!/bin/sh
# The candidate-policy check as `explain --validate-policy` and `run` use it,
# against the loopback reference server.
set -eu
. "$(dirname "$0")/common.inc"
fixtures="$DENISCOPE_SOURCE_DIR/tests/fixtures/reference"
ex="$DENISCOPE_SOURCE_DIR/examples"

mkdir -p "$WORK/certs"
sh "$fixtures/make-certs.sh" "$WORK/certs"
python3 "$fixtures/server.py" "$WORK/certs/server.pem" "$WORK/certs/server.key" "$WORK/ports" "$WORK/requests" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$WORK"' EXIT
i=0
while [ ! -s "$WORK/ports" ]; do
  i=$((i + 1))
  [ $i -lt 100 ] || fail "reference server did not start"
  sleep 0.1
done
read https_port http_port <"$WORK/ports"
export DENISCOPE_REFERENCE_URL="https://127.0.0.1:$https_port/ok/"
export DENISCOPE_REFERENCE_CA_FILE="$WORK/certs/ca.pem"

# explain checks only when asked.
expect_status 0 "$DENISCOPE" explain --json "$ex/s3-getobject-no-identity-allow.txt"
! grep -q policy_validation "$WORK/out" || fail "explain checked without --validate-policy"
[ ! -s "$WORK/requests" ] || fail "explain made a request without --validate-policy"

expect_status 0 "$DENISCOPE" explain --json --validate-policy "$ex/s3-getobject-no-identity-allow.txt"
grep -q '"status": "valid"' "$WORK/out" || fail "policy not verified: $(cat "$WORK/out")"
grep -q '"candidate_policy"' "$WORK/out" || fail "candidate withdrawn"

# The text report shows the verdict; an unreachable reference is "not verified".
expect_status 0 "$DENISCOPE" explain --validate-policy "$ex/s3-getobject-no-identity-allow.txt"
grep -q '^Policy resource check$' "$WORK/out" || fail "no policy check block"
grep -q '^  verified: ' "$WORK/out" || fail "verdict wording: $(cat "$WORK/out")"
DENISCOPE_REFERENCE_URL="http://127.0.0.1:9/" expect_status 0 "$DENISCOPE" explain --json --validate-policy \
  "$ex/s3-getobject-no-identity-allow.txt"
grep -q '"status": "unavailable"' "$WORK/out" || fail "unreachable reference: $(cat "$WORK/out")"

# run checks unless told not to.
mkdir -p "$WORK/bin" "$WORK/scenario"
cp "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-aws/aws" "$WORK/bin/aws"
chmod +x "$WORK/bin/aws"
export FAKE_AWS_SCENARIO="$WORK/scenario"
cp "$ex/s3-getobject-no-identity-allow.txt" "$WORK/scenario/s3api.get-object.stderr"
echo 254 >"$WORK/scenario/s3api.get-object.status"
echo '{"Arn": "arn:aws:sts::123456789012:assumed-role/DataReader/alice"}' >"$WORK/scenario/sts.get-caller-identity.stdout"
PATH="$WORK/bin:$PATH" expect_status 254 "$DENISCOPE" run --json -- aws s3api get-object --bucket b --key k out
grep -q '"status": "valid"' "$WORK/out" || fail "run did not check: $(cat "$WORK/out")"
: >"$WORK/requests"
PATH="$WORK/bin:$PATH" expect_status 254 "$DENISCOPE" run --json --no-policy-validation -- aws s3api get-object --bucket b --key k out
! grep -q policy_validation "$WORK/out" || fail "run checked despite --no-policy-validation"
[ ! -s "$WORK/requests" ] || fail "request made despite --no-policy-validation"
