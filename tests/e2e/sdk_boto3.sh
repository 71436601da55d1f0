#!/bin/sh
# What boto3 prints for each failing call, against the fake endpoint,
# read right (tests/sdk/capture.py).
set -eu
[ -x /usr/bin/python3 ] || { echo "FAIL: /usr/bin/python3 is missing; run scripts/install-deps" >&2; exit 1; }
exec /usr/bin/python3 "$DENISCOPE_SOURCE_DIR/tests/sdk/capture.py" boto3
