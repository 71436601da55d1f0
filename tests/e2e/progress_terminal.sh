#!/bin/sh
# Progress lines: on a terminal (a pseudo-terminal here) `permissions` shows
# "simulating N/M …" in place and erases it before the report, and `run`
# shows "asking AWS why …" while it follows up a denial; with standard error
# not a terminal nothing of the kind is written.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"
. "$(dirname "$0")/terminal.inc"
command -v python3 >/dev/null || exit 125

bob=arn:aws:iam::123456789012:user/bob
use_scenario matrix
on_terminal "$WORK/out" "$WORK/err" "$DENISCOPE" permissions s3 --action PutObject --action GetObject --action DeleteObject \
  --resource 'arn:aws:s3:::example-reports/*' --resource '*' --principal "$bob" --aws-cli "$FAKE_AWS" ||
  fail "permissions on a terminal failed: $(cat "$WORK/err")"
grep -q 'simulating 1/2 …' "$WORK/err" || fail "no progress: $(od -c "$WORK/err" | head)"
grep -q 'simulating 2/2 …' "$WORK/err" || fail "no final progress: $(od -c "$WORK/err" | head)"
# The line is erased at the end: the last bytes clear it.
[ "$(tail -c 4 "$WORK/err" | od -An -c | tr -d ' ')" = '\r033[K' ] || fail "progress not erased: $(od -c "$WORK/err" | tail -3)"
grep -q '^SIMULATED PERMISSIONS$' "$WORK/out" || fail "no report"
# Not a terminal: nothing on standard error.
"$DENISCOPE" permissions s3 --action PutObject --action GetObject --action DeleteObject \
  --resource 'arn:aws:s3:::example-reports/*' --resource '*' --principal "$bob" --aws-cli "$FAKE_AWS" \
  >"$WORK/out" 2>"$WORK/err"
[ ! -s "$WORK/err" ] || fail "progress without a terminal: $(cat "$WORK/err")"

# run: the follow-up line, erased before the report.
mkdir -p "$WORK/bin" "$WORK/scenario"
cp "$FAKE_AWS" "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"
export FAKE_AWS_SCENARIO="$WORK/scenario"
cp "$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt" "$WORK/scenario/s3api.get-object.stderr"
echo 254 >"$WORK/scenario/s3api.get-object.status"
echo '{"Arn": "arn:aws:iam::123456789012:user/bob"}' >"$WORK/scenario/sts.get-caller-identity.stdout"
set +e
on_terminal "$WORK/out" "$WORK/err" "$DENISCOPE" run --no-policy-validation -- aws s3api get-object --bucket b --key k out
status=$?
set -e
[ "$status" = 254 ] || fail "run: status $status: $(cat "$WORK/err")"
python3 - "$WORK/err" <<'EOF' || fail "run's progress line: $(od -c "$WORK/err" | head)"
import sys
data = open(sys.argv[1], "rb").read()
line = "\r\x1b[Kasking AWS why the request was denied …".encode()
start = data.find(line)
erase = data.find(b"\r\x1b[K", start + len(line))
# The command's own error text streamed before the line, the report after it.
own = data.find(b"An error occurred")
report = data.find(b"DENIED")
sys.exit(0 if 0 <= own < start and erase > start and report > erase else 1)
EOF
expect_status 254 "$DENISCOPE" run --no-policy-validation -- aws s3api get-object --bucket b --key k out
! grep -q 'asking AWS' "$WORK/err" || fail "progress without a terminal"

# doctor: each check named as it starts, the first before the first call;
# nothing is left on the line.
echo 0.3 >"$WORK/scenario/sts.get-caller-identity.delay"
set +e
on_terminal "$WORK/out" "$WORK/err" "$DENISCOPE" doctor --aws-cli "$FAKE_AWS"
set -e
python3 - "$WORK/err" <<'EOF2' || fail "doctor's progress: $(od -c "$WORK/err" | head)"
import sys
data = open(sys.argv[1], "rb").read().decode()
lines = [part for part in data.split("\r\x1b[K") if part]
assert lines[0] == "asking AWS who the caller is \u2026", lines
assert "trying IAM policy simulation \u2026" in lines, lines
assert data.endswith("\r\x1b[K"), data
EOF2
