#!/bin/sh
# `permissions SERVICE --resource ARN` without --action (the reference's
# actions, narrowed to what each resource can take) makes its calls at the
# same time as --jobs says and shows how far they are on a terminal, with the
# same report as one call after another.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"
. "$(dirname "$0")/terminal.inc"
command -v python3 >/dev/null || exit 125
start_reference_server

mkdir "$WORK/scenario"
export FAKE_AWS_SCENARIO="$WORK/scenario"
bob=arn:aws:iam::123456789012:user/bob
object=arn:aws:s3:::example-reports/2026/q3.csv
bucket=arn:aws:s3:::example-reports
key=iam.simulate-principal-policy

# Three calls, told apart by their resource: the object's actions, the
# bucket's, and the action without a resource type on "*".
cat >"$WORK/scenario/$key.select" <<SELECT
object --resource-arns=$object
bucket --resource-arns=$bucket
any '--resource-arns=*'
SELECT
simulation_answer "$WORK/scenario/$key.object.stdout" allowed "$object" s3:DeleteObject s3:GetObject s3:PutObject
simulation_answer "$WORK/scenario/$key.bucket.stdout" implicitDeny "$bucket" s3:GetBucketPolicy s3:ListBucket
simulation_answer "$WORK/scenario/$key.any.stdout" allowed "*" s3:ListAllMyBuckets

matrix() {
  "$DENISCOPE" permissions s3 --resource "$object" --resource "$bucket" --principal "$bob" "$@"
}

reset_log
expect_status 0 matrix --aws-cli "$FAKE_AWS" --jobs 1
cp "$WORK/out" "$WORK/one.out"
[ "$(calls)" -eq 3 ] || fail "$(calls) calls, expected 3"
grep -q '^Actions without a resource type$' "$WORK/one.out" || fail "not narrowed: $(cat "$WORK/one.out")"

# At --jobs 4 every call is under way before the first one answers: the
# object's call, the first, waits until the other two are in the log (and
# gives up after 5 s, which fails the command).
cat >"$WORK/aws" <<WAIT
#!/bin/sh
case "\$*" in
*"$object"*)
  tries=0
  until [ "\$(cat "$FAKE_AWS_LOG" 2>/dev/null | wc -l)" -ge 2 ]; do
    tries=\$((tries + 1))
    [ \$tries -le 100 ] || { echo "the other calls never started" >&2; exit 255; }
    sleep 0.05
  done ;;
esac
exec "$FAKE_AWS" "\$@"
WAIT
chmod +x "$WORK/aws"
reset_log
on_terminal "$WORK/out" "$WORK/err" "$DENISCOPE" permissions s3 --resource "$object" --resource "$bucket" \
  --principal "$bob" --aws-cli "$WORK/aws" --jobs 4 || fail "--jobs 4: $(cat "$WORK/err")"
cmp -s "$WORK/one.out" "$WORK/out" || { diff -u "$WORK/one.out" "$WORK/out" >&2 || true; fail "reports differ"; }
[ "$(calls)" -eq 3 ] || fail "$(calls) calls at --jobs 4"
# Each wait is named as it starts: the reference, then the calls, whose ends
# are counted; the line is erased before the report.
python3 - "$WORK/err" <<'PY' || fail "progress: $(od -c "$WORK/err" | head)"
import sys
data = open(sys.argv[1], "rb").read().decode()
lines = [part for part in data.split("\r\x1b[K") if part]
assert lines[:2] == ["reading the Service Authorization Reference for s3 \u2026", "simulating 0/3 \u2026"], lines
assert lines[-1] == "simulating 3/3 \u2026", lines
assert data.endswith("\r\x1b[K"), data
PY

# Without --principal the identity lookup is the first wait, and it is named.
echo '{"Arn": "arn:aws:iam::123456789012:user/bob"}' >"$WORK/scenario/sts.get-caller-identity.stdout"
on_terminal "$WORK/out" "$WORK/err" "$DENISCOPE" permissions s3 --resource "$object" --aws-cli "$FAKE_AWS" ||
  fail "without --principal: $(cat "$WORK/err")"
python3 - "$WORK/err" <<'PY' || fail "identity progress: $(od -c "$WORK/err" | head)"
import sys
data = open(sys.argv[1], "rb").read().decode()
lines = [part for part in data.split("\r\x1b[K") if part]
assert "asking AWS who the caller is \u2026" in lines, lines
assert lines.index("asking AWS who the caller is \u2026") < lines.index("simulating 0/2 \u2026"), lines
PY
