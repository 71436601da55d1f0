#!/bin/sh
# `permissions` keeps the Service Authorization Reference between runs: the
# second run downloads nothing, DENISCOPE_NO_CACHE=1 fetches afresh, and when
# the reference is down an old copy stands in and the report says so.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"

bob=arn:aws:iam::123456789012:user/bob
use_scenario reference
start_reference_server
log="$WORK/reference/requests.log"

expect_status 0 "$DENISCOPE" permissions s3 --principal "$bob" --aws-cli "$FAKE_AWS"
cp "$WORK/out" "$WORK/first"
expect_equal "$log" "https GET /ok/v1/service-list.json
https GET /ok/v1/s3/s3.json
"
: >"$log"
expect_status 0 "$DENISCOPE" permissions s3 --principal "$bob" --aws-cli "$FAKE_AWS"
cmp -s "$WORK/first" "$WORK/out" || fail "the report of the second run differs"
[ ! -s "$log" ] || fail "the second run made requests: $(cat "$log")"

DENISCOPE_NO_CACHE=1 expect_status 0 "$DENISCOPE" permissions s3 --principal "$bob" --aws-cli "$FAKE_AWS"
[ "$(wc -l <"$log")" -eq 2 ] || fail "DENISCOPE_NO_CACHE=1 did not fetch: $(cat "$log")"

# Two days old, and the reference drops every connection.
for copy in "$XDG_CACHE_HOME"/deniscope/*/*; do
  old=$(sed -n 's/^fetched //p' "$copy")
  sed "s/^fetched $old\$/fetched $((old - 50 * 3600))/" "$copy" >"$copy.new" && mv "$copy.new" "$copy"
done
: >"$log.down"
expect_status 0 "$DENISCOPE" permissions s3 --principal "$bob" --aws-cli "$FAKE_AWS"
grep -q '^Note: The AWS Service Authorization Reference could not be reached (.*); a copy saved 2 days ago was used\.$' \
  "$WORK/out" || fail "no note of the old copy: $(cat "$WORK/out")"
expect_status 0 "$DENISCOPE" permissions s3 --json --principal "$bob" --aws-cli "$FAKE_AWS"
grep -q 'a copy saved 2 days ago was used' "$WORK/out" || fail "no note in the JSON report"
# doctor asks the reference itself, and says what the others fall back on.
"$DENISCOPE" doctor --aws-cli "$FAKE_AWS" >"$WORK/out" 2>"$WORK/err" || true
grep -q 'A copy saved 2 days ago stands in for it\.' "$WORK/out" || fail "doctor: $(cat "$WORK/out" "$WORK/err")"

# Without a copy, the failure of every run.
XDG_CACHE_HOME="$WORK/empty-cache" expect_status 2 "$DENISCOPE" permissions s3 --principal "$bob" --aws-cli "$FAKE_AWS"
grep -q '^deniscope: Could not retrieve AWS Service Authorization Reference: ' "$WORK/err" || fail "$(cat "$WORK/err")"

# A cache that someone else could have written or steered is not used: one
# note names what was refused, and the reference is asked. A pipe in place of
# a copy does not hang the check of `explain --validate-policy`.
rm -f "$log.down"
rm -rf "$XDG_CACHE_HOME/deniscope"
expect_status 0 "$DENISCOPE" permissions s3 --principal "$bob" --aws-cli "$FAKE_AWS"
origin=$(echo "$XDG_CACHE_HOME"/deniscope/*)
mv "$origin/s3.json" "$WORK/s3.json.saved"
mkfifo "$origin/s3.json"
: >"$log"
expect_status 0 timeout 60 "$DENISCOPE" explain --json --validate-policy \
  "$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt"
grep -q "Saved copies of the AWS Service Authorization Reference were not used: $origin/s3.json is not a regular file\\." \
  "$WORK/out" || fail "no note of the pipe: $(cat "$WORK/out")"
grep -q '"status": "valid"' "$WORK/out" || fail "the check did not ask the reference: $(cat "$WORK/out")"
[ -p "$origin/s3.json" ] || fail "the pipe was replaced"
rm "$origin/s3.json"
mv "$WORK/s3.json.saved" "$origin/s3.json"
# A cache directory that others can write to: the copies are not used, and
# the report of `permissions` carries the note once.
chmod 0777 "$XDG_CACHE_HOME/deniscope"
: >"$log"
expect_status 0 "$DENISCOPE" permissions s3 --principal "$bob" --aws-cli "$FAKE_AWS"
[ "$(grep -c "^Note: Saved copies of the AWS Service Authorization Reference were not used: $XDG_CACHE_HOME/deniscope is writable by its group or by others\\.\$" "$WORK/out")" = 1 ] ||
  fail "no single note of the directory: $(cat "$WORK/out")"
expect_equal "$log" "https GET /ok/v1/service-list.json
https GET /ok/v1/s3/s3.json
"
chmod 0700 "$XDG_CACHE_HOME/deniscope"
