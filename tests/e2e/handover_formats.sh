#!/bin/sh
# The layouts made for handing a report over: Markdown for a ticket, the
# candidate policy alone, numbered placeholders under --redact, a schema
# version in every JSON object, and colour only where it can be seen.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"
command -v python3 >/dev/null 2>&1 || fail "python3 is needed"
ex="$DENISCOPE_SOURCE_DIR/examples"

# check_markdown FILE: code fences balanced, every json block valid JSON, a
# title line first.
check_markdown() {
  python3 - "$1" <<'PY' || fail "$1 is not sound Markdown: $(cat "$1")"
import json, re, sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
if not lines[0].startswith("### deniscope: "):
    sys.exit("no title line")
fence, language, body, blocks = None, None, [], []
for line in lines:
    if fence is None:
        m = re.match(r"^(`{3,})(\w*)$", line)
        if m:
            fence, language, body = m.group(1), m.group(2), []
    elif line == fence:
        blocks.append((language, "\n".join(body)))
        fence = None
    else:
        body.append(line)
if fence is not None:
    sys.exit("an unclosed code fence")
for language, text in blocks:
    if language == "json":
        json.loads(text)
PY
}

# Every example in Markdown; the denial with a candidate has its policy block.
for example in "$ex"/*.txt; do
  expect_status 0 "$DENISCOPE" explain --markdown "$example"
  check_markdown "$WORK/out"
done
expect_status 0 "$DENISCOPE" explain --markdown "$ex/s3-getobject-no-identity-allow.txt"
grep -q '^```json$' "$WORK/out" || fail "no policy block"
grep -q '^- \*\*Who must approve:\*\* an IAM administrator' "$WORK/out" || fail "no approver"

# A message holding backticks cannot close the block it sits in.
printf '%s\n' 'An error occurred (AccessDenied) when calling the GetObject operation: User: arn:aws:iam::123456789012:user/alice is not authorized to perform: s3:GetObject on resource: "arn:aws:s3:::b/```x" because no identity-based policy allows the s3:GetObject action' >"$WORK/ticks.txt"
expect_status 0 "$DENISCOPE" explain --markdown "$WORK/ticks.txt"
check_markdown "$WORK/out"

# --markdown and --json exclude each other.
expect_status 2 "$DENISCOPE" explain --markdown --json "$ex/throttling.txt"

# The policy alone: valid JSON, nothing else; status 1 and one line without one.
expect_status 0 "$DENISCOPE" explain --policy-only "$ex/s3-getobject-no-identity-allow.txt"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["Statement"][0]["Action"]=="s3:GetObject"' \
  "$WORK/out" || fail "policy-only output is not the policy: $(cat "$WORK/out")"
[ ! -s "$WORK/err" ] || fail "policy-only wrote to stderr: $(cat "$WORK/err")"
expect_status 1 "$DENISCOPE" explain --policy-only "$ex/scp-explicit-deny.txt"
[ ! -s "$WORK/out" ] || fail "policy-only without a candidate wrote: $(cat "$WORK/out")"
[ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "not one line: $(cat "$WORK/err")"
grep -q '^deniscope: no candidate policy' "$WORK/err" || fail "$(cat "$WORK/err")"

# A cross-account denial under --redact keeps its two accounts apart (run,
# with the fake AWS CLI answering the identity lookup).
mkdir "$WORK/bin" "$WORK/scenario"
cp "$FAKE_AWS" "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"
export FAKE_AWS_SCENARIO="$WORK/scenario"
printf '%s\n' 'An error occurred (AccessDeniedException) when calling the Decrypt operation: User: arn:aws:sts::111122223333:assumed-role/app/worker is not authorized to perform: kms:Decrypt on resource: arn:aws:kms:us-east-1:444455556666:key/1234abcd-12ab-34cd-56ef-1234567890ab because no resource-based policy allows the kms:Decrypt action' \
  >"$WORK/scenario/kms.decrypt.stderr"
echo 254 >"$WORK/scenario/kms.decrypt.status"
echo '{"Arn": "arn:aws:sts::111122223333:assumed-role/app/worker"}' >"$WORK/scenario/sts.get-caller-identity.stdout"
expect_status 254 "$DENISCOPE" run --json --redact --no-policy-validation -- aws kms decrypt --ciphertext-blob fileb://x
! grep -q -e 111122223333 -e 444455556666 -e worker "$WORK/out" || fail "an identifier survived: $(cat "$WORK/out")"
grep -q '"account_id": "<account-id-1>"' "$WORK/out" || fail "caller not <account-id-1>: $(cat "$WORK/out")"
grep -q 'Caller account <account-id-1> differs from target resource account <account-id-2>' "$WORK/out" ||
  fail "the account-mismatch note lost its accounts: $(cat "$WORK/out")"

# Every JSON object carries its schema version.
expect_status 0 "$DENISCOPE" explain --json "$ex/throttling.txt"
grep -q '^  "schema_version": 1,$' "$WORK/out" || fail "no schema_version in the diagnosis"
use_scenario can-two-resources
expect_status 0 "$DENISCOPE" can s3:GetObject --resource arn:aws:s3:::example-reports/2026/q3.csv --json
grep -q '^  "schema_version": 1,$' "$WORK/out" || fail "no schema_version in the permission report"
expect_status 0 "$DENISCOPE" can s3:GetObject --resource arn:aws:s3:::example-reports/2026/q3.csv --markdown
check_markdown "$WORK/out"
grep -q '^| ALLOWED | `s3:GetObject` |' "$WORK/out" || fail "no decision row: $(cat "$WORK/out")"
use_scenario doctor-ready
expect_status 0 "$DENISCOPE" doctor --json
grep -q '^  "schema_version": 1,$' "$WORK/out" || fail "no schema_version in the doctor report"

# Colour: on a terminal only, never with NO_COLOR or --color never; always
# when asked, even into a file.
expect_status 0 "$DENISCOPE" explain "$ex/s3-getobject-no-identity-allow.txt"
! grep -q "$(printf '\033')" "$WORK/out" || fail "colour into a file"
expect_status 0 "$DENISCOPE" explain --color always "$ex/s3-getobject-no-identity-allow.txt"
grep -q "$(printf '\033')\[1;31mDENIED" "$WORK/out" || fail "no colour with --color always"
python3 - "$DENISCOPE" "$ex/s3-getobject-no-identity-allow.txt" <<'PY' || fail "see above"
import os, pty, subprocess, sys
deniscope, example = sys.argv[1], sys.argv[2]

def on_terminal(args, env):
    controller, terminal = pty.openpty()
    child = subprocess.Popen([deniscope] + args, stdout=terminal, stderr=subprocess.DEVNULL, env=env)
    os.close(terminal)
    out = b""
    while True:
        try:
            chunk = os.read(controller, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    child.wait(timeout=10)
    os.close(controller)
    return out

env = dict(os.environ)
env.pop("NO_COLOR", None)
if b"\x1b[1;31mDENIED" not in on_terminal(["explain", example], env):
    sys.exit("no colour on a terminal")
if b"\x1b" in on_terminal(["explain", "--color", "never", example], env):
    sys.exit("colour with --color never")
env["NO_COLOR"] = "1"
if b"\x1b" in on_terminal(["explain", example], env):
    sys.exit("colour with NO_COLOR set")
PY
