#!/bin/sh
# `can` and `permissions --action` look up the actions that the simulation
# did not allow in the (loopback) Service Authorization Reference: a name that
# is not there is a usage error with the closest real names; an allowed action
# costs no lookup, and a reference out of reach changes nothing.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"
start_reference_server
requests="$WORK/reference/requests.log"
# Every run asks the reference itself: a copy kept by the run before would
# hide the lookups counted here.
export DENISCOPE_NO_CACHE=1

mkdir "$WORK/bin" "$WORK/scenario"
cp "$FAKE_AWS" "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"
cp "$SCENARIOS/can-two-resources/sts.get-caller-identity.stdout" "$WORK/scenario/"
export FAKE_AWS_SCENARIO="$WORK/scenario"

# answer DECISION ACTION...: the simulation gives each action the decision on "*".
answer() {
  decision=$1
  shift
  simulation_answer "$WORK/scenario/iam.simulate-principal-policy.stdout" "$decision" "*" "$@"
}

# lookups: how many times the index of the reference was read since the last call.
lookups() {
  n=0
  [ ! -f "$requests" ] || n=$(grep -c 'v1/service-list.json' "$requests" || true)
  : >"$requests"
  echo "$n"
}

# A typo: no report, the closest real name, status 2; one lookup.
answer implicitDeny s3:GetObjekt
: >"$requests"
for flag in "" --json; do
  expect_status 2 "$DENISCOPE" can s3:GetObjekt $flag
  expect_equal "$WORK/err" "deniscope: s3:GetObjekt is not an action of s3; did you mean s3:GetObject?
"
  [ ! -s "$WORK/out" ] || fail "a report was written for a typo: $(cat "$WORK/out")"
  [ "$(lookups)" = 1 ] || fail "the reference was not read once"
done

# Several typos of one service: one lookup, one line each, in the order of
# the matrix; the real name among them is no error.
answer implicitDeny s3:GetObject s3:ListBuckets s3:XxtObject s3:Zzzzzzzz
expect_status 2 "$DENISCOPE" permissions s3 --action Zzzzzzzz --action GetObject --action ListBuckets --action XxtObject
expect_equal "$WORK/err" "deniscope: s3:ListBuckets is not an action of s3; did you mean s3:ListBucket?
deniscope: s3:XxtObject is not an action of s3; did you mean s3:GetObject or s3:PutObject?
deniscope: s3:Zzzzzzzz is not an action of s3.
"
[ ! -s "$WORK/out" ] || fail "a report was written for typos"
[ "$(lookups)" = 1 ] || fail "the reference was not read once for one service"

# A service that the reference does not know.
answer implicitDeny nosuchservice:GetObject
expect_status 2 "$DENISCOPE" can nosuchservice:GetObject
expect_equal "$WORK/err" "deniscope: nosuchservice:GetObject is not an action: AWS Service Authorization Reference has no service named nosuchservice.
"
[ "$(lookups)" = 1 ] || fail "an unknown service was not looked up once"

# Real names: the simulation's answer stands (names compare without case).
for action in s3:GetObject s3:getobject; do
  answer implicitDeny "$action"
  expect_status 3 "$DENISCOPE" can "$action"
  grep -q "DENIED   $action — no identity-based policy allows the action" "$WORK/out" || fail "$(cat "$WORK/out")"
  [ "$(lookups)" = 1 ] || fail "a denied $action was not looked up once"
done
answer implicitDeny s3:GetObject s3:PutObject
expect_status 0 "$DENISCOPE" permissions s3 --action GetObject --action PutObject
[ "$(lookups)" = 1 ] || fail "permissions --action: not one lookup"

# Allowed actions cost no lookup, typo or not.
answer allowed s3:GetObjekt
expect_status 0 "$DENISCOPE" can s3:GetObjekt
[ "$(lookups)" = 0 ] || fail "an allowed action was looked up"

# Without --action the names come from the reference: no second check.
answer implicitDeny s3:DeleteObject s3:GetBucketPolicy s3:GetObject s3:ListAllMyBuckets s3:ListBucket s3:PutObject
expect_status 0 "$DENISCOPE" permissions s3
[ "$(lookups)" = 1 ] || fail "permissions without --action: not one lookup"

# The reference out of reach: the report of today, without a note.
answer implicitDeny s3:GetObjekt
for base in "http://127.0.0.1:9/" "https://127.0.0.1:$https_port/status-503/"; do
  DENISCOPE_REFERENCE_URL=$base expect_status 3 "$DENISCOPE" can s3:GetObjekt
  [ ! -s "$WORK/err" ] || fail "stderr with $base: $(cat "$WORK/err")"
  grep -q "DENIED   s3:GetObjekt — no identity-based policy allows the action" "$WORK/out" || fail "$(cat "$WORK/out")"
  ! grep -qi 'reference' "$WORK/out" || fail "a note about the reference: $(cat "$WORK/out")"
done
