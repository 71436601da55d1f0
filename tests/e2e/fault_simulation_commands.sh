#!/bin/sh
# `can`, `permissions` and `doctor` when the AWS CLI fails: missing, dying,
# flooding, answering nonsense or nothing, exiting 255, leaving a grandchild
# on its pipes; and when their report has nowhere to go.
set -eu
. "$(dirname "$0")/common.inc"

# A stand-in AWS CLI: the identity call runs $IDENTITY, the simulation $SIMULATION.
mkdir -p "$WORK/bin"
cat >"$WORK/bin/aws" <<'EOS'
#!/bin/sh
case "$*" in
  *get-caller-identity*) eval "$IDENTITY" ;;
  *simulate-principal-policy*) eval "$SIMULATION" ;;
  *) exit 9 ;;
esac
EOS
chmod +x "$WORK/bin/aws"
aws="$WORK/bin/aws"
export IDENTITY="echo '{\"Arn\": \"arn:aws:iam::123456789012:user/alice\"}'"
allowed='{"EvaluationResults": [{"EvalActionName": "s3:GetObject", "EvalResourceName": "*", "EvalDecision": "allowed"}]}'

# The AWS CLI missing.
for cmd in "can s3:GetObject" "permissions s3 --action GetObject"; do
  expect_status 2 "$DENISCOPE" $cmd --aws-cli "$WORK/no-such-aws"
  expect_equal "$WORK/err" "deniscope: Could not determine the caller identity: No such file or directory
"
  [ ! -s "$WORK/out" ] || fail "$cmd: a report despite the error"
done

# The simulation call failing: can and permissions stop with its one line;
# doctor stays READY and says simulation is unavailable.
failed="IAM policy simulation failed without a readable AWS error."
unreadable="AWS returned an unreadable policy simulation."
while read -r simulation; do
  read -r message
  export SIMULATION="$simulation"
  for cmd in "can s3:GetObject" "permissions s3 --action GetObject"; do
    expect_status 2 "$DENISCOPE" $cmd --aws-cli "$aws" --diagnostic-timeout 2
    expect_equal "$WORK/err" "deniscope: $message
"
  done
  expect_status 0 "$DENISCOPE" doctor --aws-cli "$aws" --diagnostic-timeout 2
  grep -qx '  Unavailable. `run` still works; `can` and `permissions` require iam:SimulatePrincipalPolicy.' \
    "$WORK/out" || fail "doctor, $simulation: $(cat "$WORK/out")"
done <<EOS
exit 255
$failed
echo '$allowed'; kill -KILL \$\$
$failed
echo '{"EvaluationResults": '
$unreadable
:
$unreadable
head -c 104857600 /dev/zero
IAM policy simulation output exceeded the diagnostic limit.
echo '$allowed'; exec sleep 30 &
Could not run IAM policy simulation: AWS diagnostic call timed out (raise the limit with --diagnostic-timeout SECONDS)
EOS
unset SIMULATION

# The identity call failing: doctor is NOT READY, with the call's note.
export SIMULATION="echo '$allowed'"
while read -r identity; do
  read -r note
  IDENTITY=$identity
  expect_status 2 "$DENISCOPE" doctor --aws-cli "$aws" --diagnostic-timeout 2
  grep -qx "  $note" "$WORK/out" || fail "doctor, $identity: $(cat "$WORK/out")"
  grep -qx 'NOT READY' "$WORK/out" || fail "doctor, $identity: $(cat "$WORK/out")"
done <<'EOS'
exit 255
Could not determine the caller identity with the command's AWS credentials.
kill -KILL $$
Could not determine the caller identity with the command's AWS credentials.
echo '{"Arn": '
AWS returned an unreadable caller identity response.
head -c 104857600 /dev/zero
AWS caller identity output exceeded the diagnostic limit.
trap "" TERM; sleep 30
Could not determine the caller identity: AWS diagnostic call timed out (raise the limit with --diagnostic-timeout SECONDS)
EOS
IDENTITY="echo '{\"Arn\": \"arn:aws:iam::123456789012:user/alice\"}'"

# Standard output closed or a pipe nobody reads, the cases the command tests
# leave out. A reader that has gone left on purpose: only the status tells.
cat >"$WORK/broken.py" <<'EOS'
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
sys.exit(subprocess.run(sys.argv[1:], stdout=w).returncode)
EOS
expect_status 2 python3 "$WORK/broken.py" "$DENISCOPE" can s3:GetObject --aws-cli "$aws"
expect_equal "$WORK/err" ""
expect_status 2 sh -c '"$0" permissions s3 --action GetObject --aws-cli "$1" >&-' "$DENISCOPE" "$aws"
expect_equal "$WORK/err" "deniscope: Could not write permission report: Bad file descriptor
"
expect_status 2 python3 "$WORK/broken.py" "$DENISCOPE" doctor --aws-cli "$aws"
expect_equal "$WORK/err" ""
