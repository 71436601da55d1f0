#!/bin/sh
# `permissions` over the real AWS CLI v2 and the fake endpoint: the chosen
# actions over two resources, one simulation call per resource.
set -eu
. "$(dirname "$0")/common.inc"
. "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-endpoint/harness.sh"

# Skipped only while this build says that `permissions` is not available yet.
command_available permissions s3 --action GetObject || exit 125
start_endpoint

bucket=arn:aws:s3:::example-reports
object=arn:aws:s3:::example-reports/2026/q3.csv
scenario simulation-allowed
# One call at a time, so that the endpoint sees the calls in order.
expect_status 0 "$DENISCOPE" permissions --diagnostic-timeout 60 s3 --action ListBucket --action s3:GetObject \
  --resource "$bucket" --resource "$object" --json --jobs 1
expect_json "$WORK/out" result=simulated service=s3 \
  authorization.0.action=s3:GetObject authorization.0.resource="$bucket" authorization.0.decision=implicit_deny \
  authorization.0.cause=missing_identity_allow \
  authorization.1.action=s3:ListBucket authorization.1.resource="$bucket" authorization.1.decision=allowed \
  authorization.2.action=s3:GetObject authorization.2.resource="$object" authorization.2.decision=allowed \
  authorization.3.action=s3:ListBucket authorization.3.resource="$object" authorization.3.decision=implicit_deny \
  authorization.4="<absent>" notes.1="<absent>"
expect_requests ops="sts.GetCallerIdentity iam.SimulatePrincipalPolicy iam.SimulatePrincipalPolicy" \
  1.params.ResourceArns.member.1="$bucket" 2.params.ResourceArns.member.1="$object" \
  1.params.ActionNames.member.1=s3:GetObject 1.params.ActionNames.member.2=s3:ListBucket
