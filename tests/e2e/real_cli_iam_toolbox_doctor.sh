#!/bin/sh
# doctor with the real AWS CLI v2 says whether it knows iam-toolbox: Debian's
# 2.9.19 as it is does not; with the service model of
# tests/fixtures/fake-endpoint/iam-toolbox-service-2.json on AWS_DATA_PATH it
# does. No request is made for it.
set -eu
. "$(dirname "$0")/common.inc"
. "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-endpoint/harness.sh"

start_endpoint
models="$WORK/models"
mkdir -p "$models/iam-toolbox/2018-05-10"
cp "$FAKE_ENDPOINT_DIR/iam-toolbox-service-2.json" "$models/iam-toolbox/2018-05-10/service-2.json"

# doctor says whether its AWS CLI knows iam-toolbox, without a request.
scenario simulation-allowed
expect_status 0 "$DENISCOPE" doctor --json --diagnostic-timeout 60
expect_json "$WORK/out" aws_cli.iam_toolbox=false
expect_status 0 env AWS_DATA_PATH="$models" "$DENISCOPE" doctor --diagnostic-timeout 60
grep -qxF "  iam-toolbox: known; AWS reports the exact policy layer of a denial" "$WORK/out" ||
  fail "doctor text: $(cat "$WORK/out")"
if grep -q iam-toolbox "$REQUESTS"; then fail "doctor made an iam-toolbox request: $(cat "$REQUESTS")"; fi
