#!/bin/sh
# Signals sent to deniscope while the wrapped command runs (passed on to it,
# then the usual report and the command's status) and while a follow-up AWS
# CLI call hangs (the call's process group is killed, run replays the
# command's own error text, and the status is 128 + N). No process of the
# test outlives it. Also: a reader of standard output that leaves early.
set -eu
. "$(dirname "$0")/common.inc"

mkdir "$WORK/bin" "$WORK/scenario"
cp "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-aws/aws" "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"
sc="$WORK/scenario"
export FAKE_AWS_SCENARIO="$sc"
export FAKE_AWS_PIDS="$WORK/pids"
denial="$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt"
alice='{"UserId": "AIDAEXAMPLE", "Account": "123456789012", "Arn": "arn:aws:iam::123456789012:user/alice"}'

# Generous limits: the machine may be loaded. Polls, never fixed pauses.
# wait_until WHAT COMMAND...: polls COMMAND for up to 60 s.
wait_until() {
  what=$1
  shift
  i=0
  until "$@"; do
    i=$((i + 1))
    [ $i -lt 1200 ] || fail "timed out waiting: $what"
    sleep 0.05
  done
}

# alive PID: running, neither gone nor a zombie waiting to be reaped.
alive() {
  kill -0 "$1" 2>/dev/null && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null
}
# group_gone PGID: no running process is left in the process group.
group_gone() {
  for stat in /proc/[0-9]*/stat; do
    # Fields after the name: state, parent, group.
    set -- $(sed 's/^.*) //' "$stat" 2>/dev/null || true)
    if [ $# -ge 3 ] && [ "$3" = "$pgid_wanted" ] && [ "$1" != Z ]; then
      return 1
    fi
  done
  return 0
}
# pid_of KEY: the process ID of the fake AWS CLI's call with that key.
pid_of() {
  sed -n "s/^$1 //p" "$FAKE_AWS_PIDS" | tail -n 1
}
# group_of KEY: the process group of that call (led by deniscope's guardian
# of the call, not by the call itself).
group_of() {
  set -- $(sed 's/^.*) //' "/proc/$(pid_of "$1")/stat")
  echo "$3"
}
has_call() {
  [ -n "$(pid_of "$1")" ]
}

# start COMMAND...: starts deniscope in the background, output to $WORK/out
# and $WORK/err; $pid is its process ID.
start() {
  : >"$FAKE_AWS_PIDS"
  rm -f "$WORK/child"
  "$@" >"$WORK/out" 2>"$WORK/err" &
  pid=$!
  started_at=$(date +%s)
}
# finish SIGNAL WANT: sends SIGNAL to deniscope, waits for it to end (it is
# killed after 60 s, a hang), and checks its status and that it ended
# within 20 s.
finish() {
  kill "-$1" "$pid"
  (
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 600 ]; do
      sleep 0.1
      i=$((i + 1))
    done
    kill -KILL "$pid" 2>/dev/null || true
  ) &
  watchdog=$!
  set +e
  wait "$pid"
  status=$?
  set -e
  wait "$watchdog" || true
  [ "$status" = "$2" ] || fail "SIG$1: exit status $status, expected $2; stderr: $(cat "$WORK/err")"
  [ $(($(date +%s) - started_at)) -lt 30 ] || fail "SIG$1: deniscope did not end promptly"
}

# 1. While the wrapped command runs, SIGTERM and SIGHUP are passed on to it;
#    deniscope waits for it, replays its error text, reports and exits with
#    its status.
for pair in "TERM 143" "HUP 129"; do
  set -- $pair
  start "$DENISCOPE" run --no-policy-validation -- \
    sh -c "echo boom >&2; echo \$\$ >'$WORK/child.new'; mv '$WORK/child.new' '$WORK/child'; exec sleep 300"
  wait_until "the wrapped command to start" test -s "$WORK/child"
  child=$(cat "$WORK/child")
  finish "$1" "$2"
  expect_equal "$WORK/err" "boom

COMMAND FAILED

UnknownError: boom

deniscope found no reliable evidence of an IAM denial.
"
  ! alive "$child" || fail "SIG$1: the wrapped command is still running"
done

# 2. While a follow-up call hangs, SIGTERM, SIGHUP, SIGINT and SIGQUIT kill
#    its process group; run replays the command's own error text and exits
#    with 128 + N. (A background job of a script ignores SIGINT and SIGQUIT;
#    env gives them back.)
cp "$denial" "$sc/s3api.get-object.stderr"
echo 254 >"$sc/s3api.get-object.status"
echo 300 >"$sc/sts.get-caller-identity.delay"
for pair in "TERM 143 --json" "HUP 129 --verbose" "INT 130 --redact" "QUIT 131 --verbose"; do
  set -- $pair
  start env --default-signal=INT,QUIT "$DENISCOPE" run "$3" --no-policy-validation --diagnostic-timeout 600 -- \
    aws s3api get-object --bucket b --key k "$WORK/object"
  wait_until "the identity call to start" has_call sts.get-caller-identity
  pgid_wanted=$(group_of sts.get-caller-identity)
  finish "$1" "$2"
  cmp -s "$denial" "$WORK/err" || fail "SIG$1: the command's error text was not replayed: $(cat "$WORK/err")"
  [ ! -s "$WORK/out" ] || fail "SIG$1: a report on standard output: $(cat "$WORK/out")"
  wait_until "the identity call's processes to end after SIG$1" group_gone
done
rm "$sc"/*

# 3. can, permissions and doctor: the hanging call's group is killed, nothing
#    is printed, and the status is 128 + N.
for case in "TERM 143 simulation can s3:GetObject" \
  "INT 130 simulation permissions s3 --action GetObject" \
  "HUP 129 simulation doctor" \
  "TERM 143 identity doctor" \
  "QUIT 131 simulation can s3:GetObject" \
  "QUIT 131 simulation permissions s3 --action GetObject" \
  "QUIT 131 identity doctor"; do
  set -- $case
  signal=$1
  want=$2
  hang=$3
  shift 3
  rm -f "$sc"/*
  case $hang in
    simulation)
      echo "$alice" >"$sc/sts.get-caller-identity.stdout"
      echo 300 >"$sc/iam.simulate-principal-policy.delay"
      key=iam.simulate-principal-policy
      ;;
    identity)
      echo 300 >"$sc/sts.get-caller-identity.delay"
      key=sts.get-caller-identity
      ;;
  esac
  start env --default-signal=INT,QUIT "$DENISCOPE" "$@" --diagnostic-timeout 600
  wait_until "the $key call to start" has_call "$key"
  pgid_wanted=$(group_of "$key")
  finish "$signal" "$want"
  [ ! -s "$WORK/out" ] || fail "$*: SIG$signal: output $(cat "$WORK/out")"
  [ ! -s "$WORK/err" ] || fail "$*: SIG$signal: stderr $(cat "$WORK/err")"
  wait_until "the $key call's processes to end after SIG$signal" group_gone
done
rm "$sc"/*

# 3b. deniscope killed with SIGKILL, which it cannot catch, while a call
#     hangs: the call and everything in its group end all the same.
echo 254 >"$sc/s3api.get-object.status"
cp "$denial" "$sc/s3api.get-object.stderr"
echo "$alice" >"$sc/sts.get-caller-identity.stdout"
for case in "identity run --diagnostic-timeout 600 --no-policy-validation -- aws s3api get-object --bucket b --key k $WORK/object" \
  "simulation can s3:GetObject --diagnostic-timeout 600" \
  "simulation permissions s3 --action GetObject --diagnostic-timeout 600" \
  "simulation doctor --diagnostic-timeout 600"; do
  set -- $case
  hang=$1
  shift
  rm -f "$sc"/*.delay
  case $hang in
    identity) key=sts.get-caller-identity ;;
    simulation) key=iam.simulate-principal-policy ;;
  esac
  echo 300 >"$sc/$key.delay"
  start "$DENISCOPE" "$@"
  wait_until "the $key call to start" has_call "$key"
  pgid_wanted=$(group_of "$key")
  call=$(pid_of "$key")
  finish KILL 137
  wait_until "the $key call's processes to end after SIGKILL of $1" group_gone
  ! alive "$call" || fail "$1: the $key call outlived deniscope"
done
rm "$sc"/*

# 4. A reader that leaves early (`| head -c 10`): no error line, and a status
#    that says the output was cut short: the command's own, which ends on
#    SIGPIPE as in a plain pipeline, or 1 for a command that ignored it and
#    succeeded.
{
  set +e
  "$DENISCOPE" run -- sh -c 'echo err >&2; exec yes' 2>"$WORK/err"
  echo $? >"$WORK/status"
} | head -c 10 >"$WORK/out"
[ "$(cat "$WORK/status")" = 141 ] || fail "yes | head: exit status $(cat "$WORK/status")"
expect_equal "$WORK/out" "y
y
y
y
y
"
expect_equal "$WORK/err" "err
"
# A listing larger than any pipe's buffer; the fake AWS CLI's copy of it ends
# on SIGPIPE, but the fake itself succeeds.
head -c 1048576 /dev/zero | tr '\0' 'x' >"$sc/s3.ls.stdout"
{
  set +e
  "$DENISCOPE" run -- aws s3 ls 2>"$WORK/err"
  echo $? >"$WORK/status"
} | head -c 10 >"$WORK/out"
[ "$(cat "$WORK/status")" = 1 ] || fail "aws s3 ls | head: exit status $(cat "$WORK/status")"
expect_equal "$WORK/out" "xxxxxxxxxx"
expect_equal "$WORK/err" ""
