#!/bin/sh
# `explain --follow-up` over the real AWS CLI v2: a denial saved from one
# command is followed up later, through the real client to the fake endpoint
# on 127.0.0.1, in the region given.
set -eu
. "$(dirname "$0")/common.inc"
. "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-endpoint/harness.sh"

start_endpoint

# STS refuses an AssumeRole and names the role session and no cause: saved,
# then explained with the follow-up calls, which simulate that role.
scenario sts-assume-role-denied
deploy=arn:aws:iam::123456789012:role/Deploy
set +e
aws sts assume-role --role-arn "$deploy" --role-session-name deploy >/dev/null 2>"$WORK/saved.txt"
status=$?
set -e
[ "$status" = 254 ] || fail "the denied call: status $status: $(cat "$WORK/saved.txt")"
scenario sts-assume-role-denied
expect_status 0 "$DENISCOPE" explain --follow-up --json --region eu-west-1 --diagnostic-timeout 60 "$WORK/saved.txt"
role=arn:aws:iam::123456789012:role/DataReader
expect_json "$WORK/out" failure_kind=authorization identity.arn=arn:aws:sts::123456789012:assumed-role/DataReader/alice \
  authorization.0.action=sts:AssumeRole authorization.0.resource="$deploy" authorization.0.decision=implicit_deny \
  authorization.0.evidence_source=policy_simulation authorization.0.confidence=simulated \
  credential_source="AWS default credential chain" notes="<absent>"
expect_requests ops="sts.GetCallerIdentity iam.SimulatePrincipalPolicy" 0.region=eu-west-1 1.region=eu-west-1 \
  1.params="{\"ActionNames.member.1\":\"sts:AssumeRole\",\"PolicySourceArn\":\"$role\",\"ResourceArns.member.1\":\"$deploy\"}"
