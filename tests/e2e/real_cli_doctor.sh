#!/bin/sh
# `doctor` over the real AWS CLI v2 and the fake endpoint.
set -eu
. "$(dirname "$0")/common.inc"
. "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-endpoint/harness.sh"

# Skipped only while this build says that `doctor` is not available yet.
command_available doctor || exit 125
start_endpoint

# READY, with permission simulation.
scenario simulation-allowed
expect_status 0 "$DENISCOPE" doctor --diagnostic-timeout 60 --json
expect_json "$WORK/out" result=ready credentials.available=true \
  identity.arn=arn:aws:sts::123456789012:assumed-role/DataReader/alice identity.principal_type=assumed_role \
  policy_simulation='{"available":true,"detail":null}' run_diagnostics.available=true
expect_requests ops="sts.GetCallerIdentity iam.SimulatePrincipalPolicy" \
  1.params.ActionNames.member.1=sts:GetCallerIdentity 1.params.ResourceArns.member.1="*" \
  1.params.PolicySourceArn=arn:aws:iam::123456789012:role/DataReader

# READY without simulation: IAM denies it.
scenario simulation-denied
expect_status 0 "$DENISCOPE" doctor --diagnostic-timeout 60
# The AWS CLI that was used, as found on PATH, with the version it reports.
sed -n '/^+ AWS CLI$/,/^$/p' "$WORK/out" >"$WORK/cli"
[ "$(sed -n 2p "$WORK/cli")" = "  $WORK/bin/aws" ] || fail "AWS CLI path: $(cat "$WORK/cli")"
sed -n 3p "$WORK/cli" | grep -q '^  aws-cli/2\.' || fail "AWS CLI version: $(cat "$WORK/cli")"
grep -qx -- '- Service Authorization Reference (optional)' "$WORK/out" || fail "reference: $(cat "$WORK/out")"
sed '/^Settings$/,/^$/d; /^+ AWS CLI$/,/^$/d; /^- Service Authorization Reference/,/^$/d' "$WORK/out" >"$WORK/core"
expect_equal "$WORK/core" "DENISCOPE DOCTOR

+ AWS credentials
  arn:aws:iam::123456789012:role/DataReader

+ Denial explanations
  Available. AWS-reported causes do not require IAM simulation.

- Permission simulation (optional)
  Unavailable. \`run\` still works; \`can\` and \`permissions\` require iam:SimulatePrincipalPolicy.

READY
  Run: deniscope run -- aws <service> <operation>
"
expect_requests ops="sts.GetCallerIdentity iam.SimulatePrincipalPolicy"

# NOT READY: the credentials are refused.
scenario invalid-token
expect_status 2 "$DENISCOPE" doctor --diagnostic-timeout 60 --json
expect_json "$WORK/out" result=not_ready \
  credentials='{"available":false,"detail":"AWS refused the credentials. AWS CLI: InvalidClientTokenId: The security token included in the request is invalid. Next step: The credentials came from the AWS CLI'"'"'s default chain (the variables AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY and AWS_SESSION_TOKEN, else the default profile): renew or replace them there (aws configure list shows which one was used)."}' \
  policy_simulation='{"available":false}' run_diagnostics='{"available":false}' identity="<absent>"
expect_requests ops=sts.GetCallerIdentity
