#!/bin/sh
# The reports of `can`, `permissions` and `doctor`, text and JSON, compared
# byte for byte with the golden files; a fake AWS CLI answers and a loopback
# server stands in for the public reference. DENISCOPE_UPDATE_GOLDEN=1
# rewrites the golden files.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"

start_reference_server
golden="$DENISCOPE_SOURCE_DIR/tests/golden"
status=0

# check NAME STATUS ARGS...: the report of ARGS, then of ARGS --json.
check() {
  name=$1
  want=$2
  shift 2
  for mode in text json; do
    flag=
    [ "$mode" = json ] && flag=--json
    reset_log
    set +e
    "$DENISCOPE" "$@" $flag --aws-cli "$FAKE_AWS" >"$WORK/raw" 2>"$WORK/stderr"
    got=$?
    set -e
    [ "$got" = "$want" ] || fail "$name $mode: exit status $got, expected $want; stderr: $(cat "$WORK/stderr")"
    [ ! -s "$WORK/stderr" ] || fail "$name $mode: unexpected stderr: $(cat "$WORK/stderr")"
    # doctor names the AWS CLI it used, whose path depends on the checkout.
    sed "s|$FAKE_AWS|<fake-aws>|g" "$WORK/raw" >"$WORK/actual"
    expected="$golden/$name.$mode"
    if [ "${DENISCOPE_UPDATE_GOLDEN:-}" = 1 ]; then
      cp "$WORK/actual" "$expected"
    elif ! cmp -s "$expected" "$WORK/actual"; then
      echo "report differs for $name ($mode):" >&2
      diff -u "$expected" "$WORK/actual" >&2 || true
      status=1
    fi
  done
}

use_scenario can-two-resources
check permissions/can-two-resources 3 can s3:GetObject \
  --resource arn:aws:s3:::example-reports/2026/q3.csv --resource arn:aws:s3:::example-archive/2025/q4.csv

use_scenario matrix
check permissions/matrix 0 permissions s3 --action PutObject --action GetObject --action s3:DeleteObject \
  --resource 'arn:aws:s3:::example-reports/*' --resource '*' --principal arn:aws:iam::123456789012:user/bob

use_scenario reference
check permissions/reference 0 permissions s3 --principal arn:aws:iam::123456789012:user/bob

for doctor_case in ready ready-no-simulation root not-ready; do
  use_scenario "doctor-$doctor_case"
  doctor_status=0
  [ "$doctor_case" = not-ready ] && doctor_status=2
  check "doctor/$doctor_case" $doctor_status doctor
  check "doctor/$doctor_case-redacted" $doctor_status doctor --redact
done
exit $status
