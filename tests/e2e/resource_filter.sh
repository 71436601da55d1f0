#!/bin/sh
# `permissions SERVICE --resource ARN` without --action: each resource gets
# only the reference's actions that can take its resource type, the actions
# without a resource type are simulated once on "*", and notes count what was
# left out. The loopback reference's s3 has object actions (DeleteObject,
# GetObject, PutObject), bucket actions (GetBucketPolicy, ListBucket) and one
# without a resource type (ListAllMyBuckets).
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"
start_reference_server

mkdir "$WORK/scenario"
export FAKE_AWS_SCENARIO="$WORK/scenario"
bob=arn:aws:iam::123456789012:user/bob
object=arn:aws:s3:::example-reports/2026/q3.csv
bucket=arn:aws:s3:::example-reports
queue=arn:aws:sqs:us-east-1:123456789012:example-queue
call="iam simulate-principal-policy --policy-source-arn=$bob --action-names"
tail="--max-items 1000 --output json"

# answer N DECISION RESOURCE ACTION...: the answer to the Nth simulation call.
answer() {
  n=$1
  shift
  simulation_answer "$WORK/scenario/iam.simulate-principal-policy.$n.stdout" "$@"
}
# Answers are numbered by call and the log is read in order: one call at a time.

# An object (the bucket format matches it too, with fewer literal
# characters), a bucket, and an ARN of another service.
answer 1 allowed "$object" s3:DeleteObject s3:GetObject s3:PutObject
answer 2 implicitDeny "$bucket" s3:GetBucketPolicy s3:ListBucket
answer 3 allowed "*" s3:ListAllMyBuckets
reset_log
expect_status 0 "$DENISCOPE" permissions s3 --jobs 1 --resource "$object" --resource "$queue" --resource "$bucket" \
  --principal "$bob" --aws-cli "$FAKE_AWS"
expect_equal "$FAKE_AWS_LOG" "$call s3:DeleteObject s3:GetObject s3:PutObject --resource-arns=$object $tail
$call s3:GetBucketPolicy s3:ListBucket --resource-arns=$bucket $tail
$call s3:ListAllMyBuckets '--resource-arns=*' $tail
"
expect_equal "$WORK/out" "SIMULATED PERMISSIONS

Identity
  account: 123456789012
  principal: bob
  policy source: $bob

Resource
  $object
  + ALLOWED  s3:DeleteObject
  + ALLOWED  s3:GetObject
  + ALLOWED  s3:PutObject
Resource
  $bucket
  - DENIED   s3:GetBucketPolicy — no identity-based policy allows the action
  - DENIED   s3:ListBucket — no identity-based policy allows the action
Actions without a resource type
  *
  + ALLOWED  s3:ListAllMyBuckets

Summary: 4 allowed, 2 denied, 0 unknown
Note: Resource policies are not fetched, and live request context, role session policies, VPC endpoint policies, and resource control policies may change the real result.
Note: Action names came from AWS's current public Service Authorization Reference.
Note: 2 actions of s3 that cannot take $object (resource type object) were left out as not applicable; --all-actions includes them.
Note: 5 actions of s3 that cannot take $queue (no resource type of s3 matches it) were left out as not applicable; --all-actions includes them.
Note: 3 actions of s3 that cannot take $bucket (resource type bucket) were left out as not applicable; --all-actions includes them.
Simulation only: this does not execute the actions or prove a live request will succeed.
"

# The JSON report holds the same findings and notes.
reset_log
expect_status 0 "$DENISCOPE" permissions s3 --jobs 1 --resource "$object" --resource "$queue" --resource "$bucket" \
  --principal "$bob" --aws-cli "$FAKE_AWS" --json
python3 - "$WORK/out" <<'PY' || fail "JSON report: $(cat "$WORK/out")"
import json, sys
report = json.load(open(sys.argv[1]))
found = [(f["action"], f["resource"]) for f in report["authorization"]]
assert len(found) == 6 and found[-1] == ("s3:ListAllMyBuckets", "*"), found
assert sum("left out as not applicable" in n for n in report["notes"]) == 3, report["notes"]
PY

# "*" among the resources takes every action, and the actions without a
# resource type need no section of their own.
answer 1 allowed "*" s3:DeleteObject s3:GetBucketPolicy s3:GetObject s3:ListAllMyBuckets s3:ListBucket s3:PutObject
answer 2 allowed "$bucket" s3:GetBucketPolicy s3:ListBucket
reset_log
expect_status 0 "$DENISCOPE" permissions s3 --jobs 1 --resource "*" --resource "$bucket" --principal "$bob" --aws-cli "$FAKE_AWS"
expect_equal "$FAKE_AWS_LOG" "$call s3:DeleteObject s3:GetBucketPolicy s3:GetObject s3:ListAllMyBuckets s3:ListBucket s3:PutObject '--resource-arns=*' $tail
$call s3:GetBucketPolicy s3:ListBucket --resource-arns=$bucket $tail
"
! grep -q 'Actions without a resource type' "$WORK/out" || fail "a section of its own beside *"
grep -q 'Summary: 8 allowed, 0 denied, 0 unknown' "$WORK/out" || fail "$(cat "$WORK/out")"

# --all-actions: the whole matrix, as without resources to match.
all="s3:DeleteObject s3:GetBucketPolicy s3:GetObject s3:ListAllMyBuckets s3:ListBucket s3:PutObject"
# shellcheck disable=SC2086 # the actions are words
answer 1 implicitDeny "$object" $all
# shellcheck disable=SC2086
answer 2 implicitDeny "$bucket" $all
reset_log
expect_status 0 "$DENISCOPE" permissions s3 --jobs 1 --all-actions --resource "$object" --resource "$bucket" \
  --principal "$bob" --aws-cli "$FAKE_AWS"
expect_equal "$FAKE_AWS_LOG" "$call $all --resource-arns=$object $tail
$call $all --resource-arns=$bucket $tail
"
grep -q 'Summary: 0 allowed, 12 denied, 0 unknown' "$WORK/out" || fail "$(cat "$WORK/out")"
! grep -q 'left out' "$WORK/out" || fail "a left-out note with --all-actions"

# With --action the list is simulated as asked, whatever the resource.
answer 1 implicitDeny "$bucket" s3:GetObject
rm -f "$WORK/scenario/iam.simulate-principal-policy.2.stdout"
reset_log
expect_status 0 "$DENISCOPE" permissions s3 --jobs 1 --action GetObject --resource "$bucket" --principal "$bob" --aws-cli "$FAKE_AWS"
expect_equal "$FAKE_AWS_LOG" "$call s3:GetObject --resource-arns=$bucket $tail
"
