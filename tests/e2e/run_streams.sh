#!/bin/sh
# `run` loses none of the command's output: standard error streams live in
# its order with standard output, the AWS CLI's --debug lines are all there,
# an error printed on standard output is diagnosed, --redact replays standard
# output on failure, and a background process holding the pipes does not
# keep `run` waiting.
set -eu
. "$(dirname "$0")/common.inc"
command -v python3 >/dev/null || exit 125

mkdir -p "$WORK/bin" "$WORK/scenario"
cp "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-aws/aws" "$WORK/bin/aws"
chmod +x "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"
export FAKE_AWS_SCENARIO="$WORK/scenario" FAKE_AWS_LOG="$WORK/log"
sc="$WORK/scenario"
corpus="$DENISCOPE_SOURCE_DIR/tests/corpus"

# on_terminal OUT COMMAND...: runs the command with standard output and error
# on one pseudo-terminal, its bytes into OUT (line ends as the terminal
# writes them).
on_terminal() {
  COMMAND_PATH="$PATH" python3 - "$@" <<'PYTHON'
import os, pty, subprocess, sys
out_path, command = sys.argv[1], sys.argv[2:]
master, slave = pty.openpty()
env = dict(os.environ, PATH=os.environ["COMMAND_PATH"])
child = subprocess.Popen(command, stdout=slave, stderr=slave, stdin=subprocess.DEVNULL, env=env)
os.close(slave)
data = b""
while True:
    try:
        chunk = os.read(master, 65536)
    except OSError:
        break
    if not chunk:
        break
    data += chunk
status = child.wait()
open(out_path, "wb").write(data.replace(b"\r\n", b"\n"))
sys.exit(status)
PYTHON
}

# Lines alternating between the two streams, with pauses: in the order
# written, on success and before the report on failure.
alternate='echo out-1; sleep 0.2; echo err-1 >&2; sleep 0.2; echo out-2; sleep 0.2; echo err-2 >&2; sleep 0.2; echo out-3'
set +e
on_terminal "$WORK/tty" "$DENISCOPE" run -- sh -c "$alternate"
status=$?
set -e
[ "$status" = 0 ] || fail "alternating: status $status"
expect_equal "$WORK/tty" "out-1
err-1
out-2
err-2
out-3
"
set +e
on_terminal "$WORK/tty" "$DENISCOPE" run --color never --no-policy-validation -- sh -c "$alternate; sleep 0.2; echo boom >&2; exit 5"
status=$?
set -e
[ "$status" = 5 ] || fail "alternating, failed: status $status"
head -n 7 "$WORK/tty" >"$WORK/head"
expect_equal "$WORK/head" "out-1
err-1
out-2
err-2
out-3
boom

"
grep -q '^COMMAND FAILED$' "$WORK/tty" || fail "no report: $(cat "$WORK/tty")"

# `aws --debug`: every debug line of the AWS CLI is shown, before the report.
rm -f "$sc"/* "$WORK/log"
cp "$corpus/botocore-debug-log-greengrass.txt" "$sc/greengrassv2.create-component-version.stderr"
echo 254 >"$sc/greengrassv2.create-component-version.status"
echo '{"Arn": "arn:aws:iam::456012345600:user/Administrator"}' >"$sc/sts.get-caller-identity.stdout"
expect_status 254 "$DENISCOPE" run --no-policy-validation -- aws --debug greengrassv2 create-component-version --inline-recipe fileb://recipe.json
own=$(wc -c <"$corpus/botocore-debug-log-greengrass.txt")
cmp -s -n "$own" "$WORK/err" "$corpus/botocore-debug-log-greengrass.txt" || fail "debug lines: $(cat "$WORK/err")"
tail -c +"$((own + 1))" "$WORK/err" | grep -q 'DENIED' || fail "no report after the debug lines: $(cat "$WORK/err")"

# An error that a program prints on standard output (Python's print(e) of a
# botocore ClientError): diagnosed from there, with a note; its stdout still
# streams, or is captured under --json.
denial="$corpus/botocore-assumerole-traceback-line.txt"
for layout in "" --json; do
  # shellcheck disable=SC2086 # the layout is words
  expect_status 1 "$DENISCOPE" run $layout --verbose --no-policy-validation --no-follow-up -- \
    sh -c 'echo "processing orders"; cat "$0"; echo "giving up" >&2; exit 1' "$denial"
  if [ -z "$layout" ]; then
    report="$WORK/err"
    { echo "processing orders"; cat "$denial"; } >"$WORK/expected-out"
    cmp -s "$WORK/out" "$WORK/expected-out" || fail "stdout not streamed: $(cat "$WORK/out")"
  else
    report="$WORK/out"
  fi
  grep -q 'sts:AssumeRole' "$report" || fail "$layout: not diagnosed from stdout: $(cat "$report")"
  grep -q "The error was found in the command's standard output; its standard error held no AWS error." "$report" ||
    fail "$layout: no note: $(cat "$report")"
done
# An AWS error on standard error is the one diagnosed, whatever stdout holds.
expect_status 1 "$DENISCOPE" run --json --no-policy-validation -- \
  sh -c 'cat "$0"; echo "An error occurred (NoSuchBucket) when calling the ListObjectsV2 operation: The specified bucket does not exist" >&2; exit 1' "$denial"
grep -q '"failure_kind": "resource_not_found"' "$WORK/out" || fail "stderr first: $(cat "$WORK/out")"
! grep -q 'standard output' "$WORK/out" || fail "stdout note for an error on stderr"

# --redact on failure: the command's standard output comes back before the
# report, unchanged; its standard error stays held back.
expect_status 1 "$DENISCOPE" run --redact --no-policy-validation -- \
  sh -c 'echo "key AKIAIOSFODNN7EXAMPLE in 123456789012"; echo "boom 123456789012" >&2; exit 1'
expect_equal "$WORK/out" "key AKIAIOSFODNN7EXAMPLE in 123456789012
"
! grep -q 'boom 123456789012' "$WORK/err" || fail "--redact showed stderr: $(cat "$WORK/err")"
grep -q '^COMMAND FAILED$' "$WORK/err" || fail "no report: $(cat "$WORK/err")"

# A background process that keeps the pipes: `run` ends soon after the
# command, with everything the command wrote, and the late writer is left
# alone.
start=$(date +%s)
expect_status 0 "$DENISCOPE" run -- sh -c 'sleep 60 & echo $! >"$0"; echo x; echo y >&2' "$WORK/background.pid"
elapsed=$(($(date +%s) - start))
kill "$(cat "$WORK/background.pid")" 2>/dev/null || true
[ "$elapsed" -lt 5 ] || fail "run waited ${elapsed}s for a background process"
expect_equal "$WORK/out" "x
"
expect_equal "$WORK/err" "y
"
# Output still in flight within the grace time is kept, on a failure too.
expect_status 1 "$DENISCOPE" run --json --no-policy-validation -- \
  sh -c '(sleep 0.1; echo "An error occurred (NoSuchBucket) when calling the ListObjectsV2 operation: The specified bucket does not exist" >&2; exec sleep 60) & echo $! >"$0"; exit 1' "$WORK/background.pid"
kill "$(cat "$WORK/background.pid")" 2>/dev/null || true
grep -q '"failure_kind": "resource_not_found"' "$WORK/out" || fail "late stderr lost: $(cat "$WORK/out")"
