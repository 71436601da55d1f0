#!/bin/sh
# Follow-up AWS CLI calls that fail in every way a process can: the denied
# command's caller-identity lookup under `run` ends with its one note, the
# command keeps its own status, and nothing the AWS CLI started outlives it.
set -eu
. "$(dirname "$0")/common.inc"

# A stand-in AWS CLI: the denied command prints a denial; the identity call
# runs $FAULT.
mkdir -p "$WORK/bin"
cat >"$WORK/bin/aws" <<EOS
#!/bin/sh
case "\$*" in
  *get-caller-identity*) eval "\$FAULT" ;;
  *) cat "$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt" >&2; exit 254 ;;
esac
EOS
chmod +x "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"
arn='{"Arn": "arn:aws:iam::123456789012:user/alice"}'

# notes FILE: the notes of a JSON diagnostic, one a line.
notes() {
  python3 -c 'import json, sys; print("\n".join(json.load(open(sys.argv[1])).get("notes", [])))' "$1"
}

# expect_identity_note FAULT NOTE: the run ends with status 254 and exactly that note.
expect_identity_note() {
  export FAULT="$1"
  expect_status 254 "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 2 -- \
    aws s3api get-object --bucket b --key k out
  [ "$(notes "$WORK/out")" = "$2" ] || fail "$1: notes $(notes "$WORK/out"), expected $2"
  # Only the denied command's own error text, as it wrote it.
  cmp -s "$WORK/err" "$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt" ||
    fail "$1: stderr $(cat "$WORK/err")"
}

failed="Could not determine the caller identity with the command's AWS credentials."
unreadable="AWS returned an unreadable caller identity response."
expect_identity_note 'exit 255' "$failed"
expect_identity_note "echo '$arn'; kill -KILL \$\$" "$failed"
expect_identity_note 'echo "{\"Arn\": "' "$unreadable"
expect_identity_note ':' "$unreadable"
expect_identity_note 'head -c 104857600 /dev/zero' "AWS caller identity output exceeded the diagnostic limit."

# Hanging, deaf to SIGTERM: killed at the time limit, not after.
start=$(date +%s)
expect_identity_note 'trap "" TERM INT HUP; sleep 30' \
  "Could not determine the caller identity: AWS diagnostic call timed out (raise the limit with --diagnostic-timeout SECONDS)"
[ $(($(date +%s) - start)) -lt 6 ] || fail "the hanging call was not cut at its time limit"

# A grandchild that answers after the AWS CLI has exited is still heard...
expect_identity_note "(sleep 1; echo '$arn') &" ""
grep -q '"user_name": "alice"' "$WORK/out" || fail "the late answer was lost: $(cat "$WORK/out")"
# ... and one that keeps the pipes open past the time limit is killed with it.
start=$(date +%s)
expect_identity_note "echo '$arn'; sh -c 'echo \$\$ >\"$WORK/grandchild\"; exec sleep 30' &" \
  "Could not determine the caller identity: AWS diagnostic call timed out (raise the limit with --diagnostic-timeout SECONDS)"
[ $(($(date +%s) - start)) -lt 6 ] || fail "the open pipes held the call past its time limit"
# alive PID: running, neither gone nor a zombie waiting to be reaped.
alive() {
  kill -0 "$1" 2>/dev/null && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null
}
i=0
while alive "$(cat "$WORK/grandchild")"; do
  i=$((i + 1))
  [ $i -lt 30 ] || fail "the grandchild outlived the call"
  sleep 0.1
done
