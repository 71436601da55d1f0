#!/bin/sh
# `run` and `explain` when the world around them fails: standard output
# closed or a pipe nobody reads, an unusable temporary directory, and
# deniscope itself killed while its command runs.
set -eu
. "$(dirname "$0")/common.inc"
denial="$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt"

# broken_pipe COMMAND...: runs the command with its standard output on a pipe
# whose reading end is already closed.
cat >"$WORK/broken.py" <<'EOS'
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
sys.exit(subprocess.run(sys.argv[1:], stdout=w).returncode)
EOS
broken_pipe() {
  python3 "$WORK/broken.py" "$@"
}
closed_stdout() {
  "$@" >&-
}

# A pipe whose reader has gone is a reader that left on purpose (as `head`
# does): the status says the write failed, and no error line is printed.
# Standard output closed altogether is an error of its own.
for how in broken_pipe closed_stdout; do
  # explain: its report cannot be written.
  for format in --json --verbose; do
    expect_status 2 $how "$DENISCOPE" explain $format "$denial"
    case $how in
      broken_pipe) expect_equal "$WORK/err" "" ;;
      closed_stdout) expect_equal "$WORK/err" "deniscope: could not write diagnostic: Bad file descriptor
" ;;
    esac
  done
  # run: the wrapped command's live output cannot be passed on, even one that
  # would write forever.
  case $how in
    broken_pipe)
      # The command sees its own pipe close, as in a plain pipeline, and
      # keeps its status (`yes` ends on SIGPIPE); only its own error text
      # follows, no report.
      expect_status 3 $how "$DENISCOPE" run -- sh -c 'echo out; echo err >&2; exit 3'
      expect_equal "$WORK/err" "err
"
      expect_status 141 $how "$DENISCOPE" run -- yes
      expect_equal "$WORK/err" ""
      ;;
    closed_stdout)
      # Not a failure to run the command, which keeps its status: one line
      # says its output was lost, then the run goes on as usual.
      expect_status 3 $how "$DENISCOPE" run --no-policy-validation -- sh -c 'echo out; exit 3'
      expect_equal "$WORK/err" "deniscope: could not write the command's output: Bad file descriptor

COMMAND FAILED

deniscope found no reliable evidence of an IAM denial.
"
      expect_status 141 $how "$DENISCOPE" run --no-policy-validation -- yes
      head -n 1 "$WORK/err" >"$WORK/first"
      expect_equal "$WORK/first" "deniscope: could not write the command's output: Bad file descriptor
"
      ;;
  esac
  # A replay that cannot be written is ignored: the command's own status and
  # report stay.
  expect_status 3 $how "$DENISCOPE" run --redact --no-policy-validation -- sh -c 'echo out; exit 3'
  expect_equal "$WORK/err" "
COMMAND FAILED

deniscope found no reliable evidence of an IAM denial.
"
  expect_status 0 $how "$DENISCOPE" run --redact -- sh -c 'echo out; echo err >&2'
  expect_equal "$WORK/err" "err
"
done
# A full disk under the live output: the command ran, and the run says once
# that its output could not be written. A success whose output was lost ends
# with 1, as a reader that left does; a failure keeps its status.
"$DENISCOPE" run -- sh -c 'echo x' >/dev/full 2>"$WORK/err" && status=0 || status=$?
[ "$status" = 1 ] || fail "run >/dev/full: exit status $status; stderr: $(cat "$WORK/err")"
expect_equal "$WORK/err" "deniscope: could not write the command's output: No space left on device
"
"$DENISCOPE" run --no-policy-validation -- sh -c 'echo x; echo boom >&2; exit 4' >/dev/full 2>"$WORK/err" &&
  status=0 || status=$?
[ "$status" = 4 ] || fail "failing run >/dev/full: exit status $status; stderr: $(cat "$WORK/err")"
head -n 2 "$WORK/err" >"$WORK/first"
expect_equal "$WORK/first" "boom
deniscope: could not write the command's output: No space left on device
"

# run --json with a failing command: the JSON report is what cannot be
# written; the command's status stays, and its own error text streamed.
expect_status 3 broken_pipe "$DENISCOPE" run --json --no-policy-validation -- sh -c 'echo boom >&2; exit 3'
expect_equal "$WORK/err" "boom
"

# An unusable temporary directory: nowhere to keep the captures.
: >"$WORK/a-file"
for tmp in "$WORK/missing" "$WORK/a-file"; do
  case $tmp in
    */missing) error="No such file or directory" ;;
    *) error="Not a directory" ;;
  esac
  TMPDIR=$tmp expect_status 126 "$DENISCOPE" run -- sh -c 'echo err >&2; exit 3'
  expect_equal "$WORK/err" "deniscope: could not execute sh: could not create a capture file in $tmp: $error
"
  TMPDIR=$tmp expect_status 126 "$DENISCOPE" run --redact --json -- true
  expect_equal "$WORK/err" "deniscope: could not execute wrapped command (detail redacted)
"
  # explain needs no temporary file.
  TMPDIR=$tmp expect_status 0 "$DENISCOPE" explain --json "$denial"
done

# deniscope killed while its command runs leaves no capture file behind.
mkdir "$WORK/tmp"
for signal in KILL TERM; do
  rm -f "$WORK/child"
  TMPDIR="$WORK/tmp" "$DENISCOPE" run --json -- \
    sh -c "echo \$\$ >'$WORK/child.new'; mv '$WORK/child.new' '$WORK/child'; echo out; echo err >&2; exec sleep 30" \
    >/dev/null 2>&1 &
  deniscope=$!
  i=0
  while [ ! -s "$WORK/child" ]; do
    i=$((i + 1))
    [ $i -lt 200 ] || fail "the wrapped command did not start"
    sleep 0.05
  done
  sleep 0.2
  kill -$signal $deniscope
  set +e
  wait $deniscope
  status=$?
  set -e
  kill "$(cat "$WORK/child")" 2>/dev/null || true
  [ $status -ne 0 ] || fail "SIG$signal: deniscope was not stopped"
  [ -z "$(ls -A "$WORK/tmp")" ] || fail "SIG$signal left files behind: $(ls -A "$WORK/tmp")"
done
