#!/bin/sh
# `run` after a denial: the caller-identity lookup and the decoding of the
# authorization message are made at the same time, and the notes keep the
# order of the calls made one after another.
set -eu
. "$(dirname "$0")/common.inc"

mkdir -p "$WORK/bin" "$WORK/scenario"
cp "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-aws/aws" "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"
sc="$WORK/scenario"
export FAKE_AWS_SCENARIO="$sc" FAKE_AWS_LOG="$WORK/log"

# EC2's denial with an encoded message (see run_cases.sh); both follow-up
# calls take 1.5 seconds and fail.
echo 'An error occurred (UnauthorizedOperation) when calling the RunInstances operation: You are not authorized to perform this operation. Encoded authorization failure message: EXAMPLEWodyRNrtlQARDip-eTA6i6DrlUhHhPQrLWB_lAbl5pAKxl9mPDLexYcGBreyIKQC1BGBIpBKr3dFDkwqeO7e2NMk5j_hmzAiChJN-8oy3EwiCjkUW5fdRNjcRvscGlUo_MhqHqHpR-Ojau7BMjOTWwOtHPhV_Zaz87yENdipr745EjQwRd5LaoL3vN8_5ZfA9UiBMKDgVh1gjqZJFUiQoubv78V1RbHNYnK44ElGKmUWYa020I1y6TNS9LXoNmc62GzkfGvoPGhD13br5tXEOo1rAm3vsPewRDFNkYL-4_1MWWezhRNEpqvXBDXLI9xEux7YYkRtjd45NJLFzZynBUubV8NHOevVuighd1Mvz3OiA' \
  >"$sc/ec2.run-instances.stderr"
echo 254 >"$sc/ec2.run-instances.status"
for call in sts.get-caller-identity sts.decode-authorization-message; do
  echo 1.5 >"$sc/$call.delay"
  echo 255 >"$sc/$call.status"
  : >"$sc/$call.stderr"
done
start=$(date +%s%N)
expect_status 254 "$DENISCOPE" run --json --no-policy-validation -- aws ec2 run-instances --image-id ami-0abcdef1234567890
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
[ "$elapsed_ms" -lt 2700 ] || fail "the two follow-up calls took ${elapsed_ms} ms: not made at the same time"
identity_line=$(grep -n 'Could not determine the caller identity' "$WORK/out" | cut -d: -f1)
decode_line=$(grep -n 'authorization message' "$WORK/out" | grep -v '"message"' | head -n 1 | cut -d: -f1)
[ -n "$identity_line" ] && [ -n "$decode_line" ] || fail "notes missing: $(cat "$WORK/out")"
[ "$identity_line" -lt "$decode_line" ] || fail "the identity note is not first: $(cat "$WORK/out")"
[ "$(wc -l <"$WORK/log")" -eq 3 ] || fail "calls: $(cat "$WORK/log")"
