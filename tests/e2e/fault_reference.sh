#!/bin/sh
# The Service Authorization Reference failing: down, slow, redirecting for
# ever, too large, a gzip bomb, an untrusted certificate. Under the
# candidate-policy check of `explain --validate-policy` the check never fails
# the command: the verdict is "unavailable", the candidate stays, status 0.
# The time bound of the requests holds throughout (`permissions`:
# fault_reference_permissions.sh).
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/reference_faults.inc"

# check_unavailable URL: explain --validate-policy against that reference.
check_unavailable() {
  start=$(date +%s)
  DENISCOPE_REFERENCE_URL=$1 expect_status 0 "$DENISCOPE" explain --json --validate-policy "$denial"
  elapsed=$(($(date +%s) - start))
  python3 - "$WORK/out" "$1" <<'EOS' || fail "$1: $(cat "$WORK/out")"
import json, sys
entry = json.load(open(sys.argv[1]))["remediation"][0]
check = entry["policy_validation"]
assert check["status"] == "unavailable", check
assert check["detail"] == ("AWS Service Authorization Reference was unavailable; "
                           "the candidate resource scope was not verified."), check
assert "candidate_policy" in entry, entry
EOS
  [ ! -s "$WORK/err" ] || fail "$1: stderr $(cat "$WORK/err")"
  # Two requests of at most 2 seconds each; the margin is for a busy
  # machine (a stalled request without its bound takes 15 s, two 30 s).
  [ $elapsed -le 12 ] || fail "$1 took $elapsed s"
}

check_unavailable "http://127.0.0.1:$down_port/"
check_unavailable "https://127.0.0.1:$https_port/stall/"
check_unavailable "https://127.0.0.1:$https_port/trickle/"
check_unavailable "https://127.0.0.1:$loop_port/loop/"
check_unavailable "https://127.0.0.1:$loop_port/big/"
check_unavailable "https://127.0.0.1:$https_port/bomb/"
DENISCOPE_REFERENCE_CA_FILE="" check_unavailable "https://127.0.0.1:$https_port/ok/"

# The same server, trusted, works: the failures above are the faults'.
DENISCOPE_REFERENCE_URL="https://127.0.0.1:$https_port/ok/" expect_status 0 "$DENISCOPE" explain --json \
  --validate-policy "$denial"
grep -q '"status": "valid"' "$WORK/out" || fail "trusted reference: $(cat "$WORK/out")"
