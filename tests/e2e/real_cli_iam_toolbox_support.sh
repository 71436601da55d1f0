#!/bin/sh
# Which AWS CLI knows Access Troubleshooter: the real AWS CLI v2 pages by
# itself when its model has a paginator, and refuses the command without
# the model (Debian's 2.9.19 as it is). The model is
# tests/fixtures/fake-endpoint/iam-toolbox-service-2.json on AWS_DATA_PATH,
# as in real_cli_authorization_details.sh.
set -eu
. "$(dirname "$0")/common.inc"
. "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-endpoint/harness.sh"

start_endpoint
models="$WORK/models"
mkdir -p "$models/iam-toolbox/2018-05-10"
cp "$FAKE_ENDPOINT_DIR/iam-toolbox-service-2.json" "$models/iam-toolbox/2018-05-10/service-2.json"

# With a paginator in the model the AWS CLI follows nextToken itself and
# answers with every evaluation: two requests for the details, so deniscope
# asked once.
paged="$WORK/paged-models"
mkdir -p "$paged/iam-toolbox/2018-05-10"
cp "$models/iam-toolbox/2018-05-10/service-2.json" "$paged/iam-toolbox/2018-05-10/"
cp "$FAKE_ENDPOINT_DIR/iam-toolbox-paginators-1.json" "$paged/iam-toolbox/2018-05-10/paginators-1.json"
scenario s3-denied-with-authorization-id
expect_status 254 env AWS_DATA_PATH="$paged" "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- \
  aws s3api get-object --region eu-west-1 --bucket example-reports --key 2026/q3.csv "$WORK/q3.csv"
expect_json "$WORK/out" authorization.0.cause=identity_policy_explicit_deny authorization.1.cause=kms_key_policy \
  authorization.2="<absent>" notes="<absent>"
grep '"service": "iam-toolbox"' "$REQUESTS" >"$WORK/toolbox.jsonl" || fail "no iam-toolbox request: $(cat "$REQUESTS")"
expect_json "$WORK/toolbox.jsonl" \
  ops="iam-toolbox.GetRequestAuthorizationDetails iam-toolbox.GetRequestAuthorizationDetails iam-toolbox.GetRequestAuthorizationPolicy" \
  1.params.nextToken=AAMA-EFRSURBSGhqV2Z0T2pkZ3c9PQ

# The real client without the model refuses the command: the note says
# which AWS CLI this is, no other iam-toolbox call is made, and the error
# text's own cause stands.
scenario s3-denied-with-authorization-id
expect_status 254 "$DENISCOPE" run --json --no-policy-validation --diagnostic-timeout 60 -- \
  aws s3api get-object --region eu-west-1 --bucket example-reports --key 2026/q3.csv "$WORK/q3.csv"
version=$("$REAL_AWS" --version 2>&1 | cut -d' ' -f1)
expect_json "$WORK/out" authorization.0.cause=identity_policy_explicit_deny authorization.0.evidence_source=aws_error \
  notes="[\"This AWS CLI ($version) has no iam-toolbox command; a newer AWS CLI v2 reports the exact policy layer.\"]"
expect_requests ops="s3.GetObject sts.GetCallerIdentity"
