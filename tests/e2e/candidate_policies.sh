#!/bin/sh
# A candidate policy copied from a denial allows what was denied and nothing
# more, whatever the denial's text holds, and the policy check says what
# really happened. The messages are S3's and IAM's real wording (the IAM User
# Guide, "Troubleshoot access denied error messages") with other resources
# and actions in them.
set -eu
. "$(dirname "$0")/common.inc"
fixtures="$DENISCOPE_SOURCE_DIR/tests/fixtures/reference"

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
reachable="https://127.0.0.1:$https_port/ok/"
export DENISCOPE_REFERENCE_CA_FILE="$WORK/certs/ca.pem"

# denial ACTION RESOURCE: the file of a denial that no identity policy allows.
denial() {
  printf '\nAn error occurred (AccessDenied) when calling the GetObject operation: User: arn:aws:sts::683517028648:assumed-role/r/s is not authorized to perform: %s on resource: "%s" because no identity-based policy allows the %s action\n' \
    "$1" "$2" "$1" >"$WORK/denial.txt"
}

# check REFERENCE ACTION RESOURCE: explain --json --validate-policy of that denial.
check() {
  denial "$2" "$3"
  DENISCOPE_REFERENCE_URL=$1 expect_status 0 "$DENISCOPE" explain --json --validate-policy "$WORK/denial.txt"
}

# the JQ-FILTER: its value in the last JSON report.
the() {
  jq -r "$1" "$WORK/out"
}

# A wildcard action is never a candidate, whatever the reference says, and
# nothing claims the reference was unavailable.
for action in 'iam:*' 's3:Get*'; do
  check "$reachable" "$action" '*'
  [ "$(the '.remediation[0].candidate_policy')" = null ] || fail "$action: candidate $(cat "$WORK/out")"
  [ "$(the '.remediation[0].policy_validation')" = null ] || fail "$action: checked $(cat "$WORK/out")"
  the '.remediation[0].guidance' | grep -q 'the reported action is not one IAM action\.$' ||
    fail "$action: guidance $(cat "$WORK/out")"
  ! grep -q unavailable "$WORK/out" || fail "$action: $(cat "$WORK/out")"
done

# An S3 key named "*", "?" or "${aws:username}" is that key, not a wildcard or
# a policy variable; the check reads the resource as reported.
for key in '*|${*}' 'a?b|a${?}b' '${aws:username}|${$}{aws:username}' 'price$|price${$}'; do
  check "$reachable" s3:GetObject "arn:aws:s3:::bucket/${key%%|*}"
  [ "$(the '.remediation[0].candidate_policy.Statement[0].Resource')" = "arn:aws:s3:::bucket/${key#*|}" ] ||
    fail "key ${key%%|*}: $(cat "$WORK/out")"
  [ "$(the '.remediation[0].resource')" = "arn:aws:s3:::bucket/${key%%|*}" ] || fail "reported resource changed"
  [ "$(the '.remediation[0].policy_validation.status')" = valid ] || fail "key ${key%%|*}: $(cat "$WORK/out")"
done

# Resource "*": only where AWS lists the action without resource types.
check "$reachable" s3:GetObject '*'
[ "$(the '.remediation[0].candidate_policy')" = null ] || fail "s3:GetObject on *: $(cat "$WORK/out")"
[ "$(the '.remediation[0].policy_validation.status')" = invalid ] || fail "s3:GetObject on *: $(cat "$WORK/out")"
check "$reachable" iam:ListRoles '*'
[ "$(the '.remediation[0].candidate_policy.Statement[0].Resource')" = '*' ] || fail "iam:ListRoles: $(cat "$WORK/out")"
[ "$(the '.remediation[0].policy_validation.status')" = valid ] || fail "iam:ListRoles: $(cat "$WORK/out")"
# An unreachable reference proposes it, not verified.
check "http://127.0.0.1:9/" s3:GetObject '*'
[ "$(the '.remediation[0].candidate_policy.Statement[0].Resource')" = '*' ] || fail "unreachable: $(cat "$WORK/out")"
[ "$(the '.remediation[0].policy_validation.status')" = unavailable ] || fail "unreachable: $(cat "$WORK/out")"

# An action the reference does not list is no candidate, and the check says so.
check "$reachable" s3:GetObjekt arn:aws:s3:::bucket/report.csv
[ "$(the '.remediation[0].candidate_policy')" = null ] || fail "unlisted action: $(cat "$WORK/out")"
the '.remediation[0].policy_validation.detail' | grep -q '^The Service Authorization Reference does not list s3:GetObjekt' ||
  fail "unlisted action: $(cat "$WORK/out")"

# A right-to-left override or a zero-width space in the resource: no candidate,
# and the text report says why, with the character escaped.
for hidden in '\342\200\256' '\342\200\213'; do
  denial s3:GetObject "arn:aws:s3:::bucket/report$(printf "$hidden")gpj.exe"
  DENISCOPE_REFERENCE_URL=$reachable expect_status 0 "$DENISCOPE" explain --validate-policy "$WORK/denial.txt"
  ! grep -q 'Candidate policy' "$WORK/out" || fail "hidden character: $(cat "$WORK/out")"
  grep -q 'the reported resource holds control, bidirectional or invisible characters' "$WORK/out" ||
    fail "hidden character: $(cat "$WORK/out")"
  ! grep -q "$(printf "$hidden")" "$WORK/out" || fail "hidden character shown as it is: $(cat "$WORK/out")"
  grep -q '^DENIED: s3:GetObject on arn:aws:s3:::bucket/report\\u20[0-9A-F][0-9A-F]gpj.exe$' "$WORK/out" ||
    fail "hidden character not escaped: $(cat "$WORK/out")"
done
