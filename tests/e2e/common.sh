# Shared by the end-to-end scripts: a scratch directory removed on exit, an
# AWS configuration that can never reach a real account, and small helpers.
: "${DENISCOPE:?the deniscope binary}"
: "${DENISCOPE_SOURCE_DIR:?the source tree}"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export AWS_EC2_METADATA_DISABLED=true
export AWS_CONFIG_FILE="$WORK/aws-config"
export AWS_SHARED_CREDENTIALS_FILE="$WORK/aws-credentials"
: >"$AWS_CONFIG_FILE"
: >"$AWS_SHARED_CREDENTIALS_FILE"
unset AWS_PROFILE AWS_DEFAULT_PROFILE AWS_ACCESS_KEY_ID AWS_SECRET_ACCESS_KEY AWS_SESSION_TOKEN || true

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect_status WANT COMMAND...: runs the command, output to $WORK/out and $WORK/err.
expect_status() {
  want=$1
  shift
  set +e
  "$@" >"$WORK/out" 2>"$WORK/err"
  got=$?
  set -e
  [ "$got" = "$want" ] || fail "$*: exit status $got, expected $want; stderr: $(cat "$WORK/err")"
}

# expect_equal FILE TEXT: the file holds exactly TEXT.
expect_equal() {
  printf '%s' "$2" >"$WORK/expected"
  cmp -s "$WORK/expected" "$1" || { diff -u "$WORK/expected" "$1" >&2 || true; fail "unexpected content of $1"; }
}
