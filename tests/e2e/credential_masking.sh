#!/bin/sh
# Every credential form of tests/fixtures/credentials/forms.txt, each alone and
# all together, through `explain` and `run` in every layout, through the error
# lines of `can` and `doctor`, and split by the 1 MiB analysis tail: nothing
# deniscope prints holds a secret (every secret value holds "S3CR3T").
set -eu
. "$(dirname "$0")/common.inc"

FORMS="$DENISCOPE_SOURCE_DIR/tests/fixtures/credentials/forms.txt"
DENIAL="An error occurred (AccessDenied) when calling the ListBuckets operation: Access Denied"

# expect_masked WHAT FILE...: no secret in the files.
expect_masked() {
  what=$1
  shift
  if grep -l S3CR3T "$@" >/dev/null 2>&1; then
    fail "$what: a secret was printed: $(grep -h S3CR3T "$@" | head -c 600)"
  fi
}

# ours FILE OWN: FILE without the command's own output OWN, which `run`
# passes on as the command wrote it, ahead of the report; in FILE.ours.
ours() {
  size=$(wc -c <"$2")
  cmp -s -n "$size" "$1" "$2" || fail "the command's own output does not lead $1"
  tail -c +"$((size + 1))" "$1" >"$1.ours"
}

mkdir -p "$WORK/forms" "$WORK/bin" "$WORK/scenario"
awk -v dir="$WORK/forms" 'BEGIN { n = 1 } /^--$/ { n++; next } { print > (dir "/" n) }' "$FORMS"
count=$(ls "$WORK/forms" | wc -l)
[ "$count" -ge 15 ] || fail "only $count forms read"
sed '/^--$/d' "$FORMS" >"$WORK/forms/all"

cp "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-aws/aws" "$WORK/bin/aws"
chmod +x "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"
export FAKE_AWS_SCENARIO="$WORK/scenario"
sc="$WORK/scenario"

for form in "$WORK"/forms/*; do
  name=$(basename "$form")
  # The form in a log before the error line, and inside the error line itself.
  { cat "$form"; printf '\n%s\n' "$DENIAL"; } >"$WORK/before"
  { printf '%s ' "$DENIAL"; cat "$form"; } >"$WORK/inside"
  for input in before inside; do
    for layout in "" --verbose --json --redact "--json --redact"; do
      # shellcheck disable=SC2086 # the layout is words
      expect_status 0 "$DENISCOPE" explain $layout "$WORK/$input"
      expect_masked "explain $layout, form $name $input" "$WORK/out" "$WORK/err"
    done
  done

  # run: the denied command prints the form, and so does each follow-up call.
  rm -f "$sc"/*
  cp "$WORK/before" "$sc/s3.ls.stderr"
  echo 254 >"$sc/s3.ls.status"
  cp "$WORK/inside" "$sc/sts.get-caller-identity.stderr"
  echo 255 >"$sc/sts.get-caller-identity.status"
  for layout in "" --verbose --json --redact; do
    # shellcheck disable=SC2086 # the layout is words
    expect_status 254 "$DENISCOPE" run $layout -- aws s3 ls
    # The command's own standard error streams as it was written (held back
    # and not shown under --redact); what follows it is deniscope's.
    if [ "$layout" = --redact ]; then
      cp "$WORK/err" "$WORK/err.ours"
    else
      ours "$WORK/err" "$sc/s3.ls.stderr"
    fi
    expect_masked "run $layout, form $name" "$WORK/out" "$WORK/err.ours"
  done
done

# Saved by PowerShell (UTF-16, with and without its byte order mark), and
# printed so by a command under `run`: decoded before anything is read.
utf16() {
  python3 -c 'import sys; sys.stdout.buffer.write((b"\xff\xfe" if sys.argv[2] == "bom" else b"") + open(sys.argv[1], "rb").read().decode().encode("utf-16-le"))' "$1" "$2"
}
{ cat "$WORK/forms/all"; printf '\n%s\n' "$DENIAL"; } >"$WORK/all-before"
utf16 "$WORK/all-before" bom >"$WORK/utf16-bom"
utf16 "$WORK/all-before" none >"$WORK/utf16-plain"
for input in utf16-bom utf16-plain; do
  for layout in "" --verbose --json --redact; do
    # shellcheck disable=SC2086 # the layout is words
    expect_status 0 "$DENISCOPE" explain $layout "$WORK/$input"
    expect_masked "explain $layout, $input" "$WORK/out" "$WORK/err"
    grep -q "AccessDenied" "$WORK/out" || fail "explain $layout, $input: the denial was not read: $(head -c 400 "$WORK/out")"
  done
done
printf '#!/bin/sh\ncat "%s" >&2\nexit 254\n' "$WORK/utf16-bom" >"$WORK/bin/powershell-like"
chmod +x "$WORK/bin/powershell-like"
for layout in "" --json; do
  # shellcheck disable=SC2086 # the layout is words
  expect_status 254 "$DENISCOPE" run $layout -- powershell-like
  # The command's own stderr is passed through as it is; the report is masked.
  expect_masked "run $layout, UTF-16 stderr" "$WORK/out"
done

# A command that cannot be run, named after a credential: the error line
# that quotes it is masked.
expect_status 127 "$DENISCOPE" run -- "Bearer X-Amz-Security-Token: IQoJS3CR3Tb3JpZ2luX2Vj"
expect_masked "run, a command name holding a credential" "$WORK/out" "$WORK/err"

# The names stay, so the report still says what was there.
expect_status 0 "$DENISCOPE" explain "$WORK/forms/all"
for kept in "'X-Amz-Security-Token': b'[REDACTED_CREDENTIAL]'" "Credential=[REDACTED_ACCESS_KEY]/20261215" \
  "Signature=[REDACTED_CREDENTIAL]" "export AWS_SECRET_ACCESS_KEY=[REDACTED_CREDENTIAL]"; do
  grep -qF "$kept" "$WORK/out" || fail "explain lost the name in: $kept"
done

# Error lines that quote AWS: a simulation that fails with a code that is a
# key, an identity call whose error is a debug log.
rm -f "$sc"/*
printf '{"Account": "123456789012", "UserId": "AIDAEXAMPLE", "Arn": "arn:aws:iam::123456789012:user/alice"}\n' \
  >"$sc/sts.get-caller-identity.stdout"
printf '\nAn error occurred (AKIAS3CR3TEXAMPLE000) when calling the SimulatePrincipalPolicy operation: x\n' \
  >"$sc/iam.simulate-principal-policy.stderr"
echo 254 >"$sc/iam.simulate-principal-policy.status"
expect_status 2 "$DENISCOPE" can s3:GetObject --resource 'arn:aws:s3:::b/k'
grep -q "IAM policy simulation failed with \[REDACTED_ACCESS_KEY\]" "$WORK/err" || fail "can: $(cat "$WORK/err")"
expect_masked "can" "$WORK/out" "$WORK/err"
for layout in "" --json; do
  # Ready: the identity is known, only the simulation failed.
  # shellcheck disable=SC2086 # the layout is words
  expect_status 0 "$DENISCOPE" doctor $layout
  expect_masked "doctor $layout" "$WORK/out" "$WORK/err"
done
rm -f "$sc"/*
cp "$WORK/forms/all" "$sc/sts.get-caller-identity.stderr"
printf '\n%s\n' "$DENIAL" >>"$sc/sts.get-caller-identity.stderr"
echo 255 >"$sc/sts.get-caller-identity.status"
for command in "doctor" "doctor --json" "can s3:GetObject" "permissions s3 --action GetObject"; do
  # shellcheck disable=SC2086 # the command is words
  expect_status 2 "$DENISCOPE" $command
  expect_masked "$command" "$WORK/out" "$WORK/err"
done

# A secret whose name falls just before the 1 MiB analysis tail: the cut line
# is not analysed, so its bare value cannot reach the report.
rm -f "$sc"/*
DENIAL="$DENIAL" python3 - "$sc/s3.ls.stderr" <<'PYTHON'
import os, sys
log = b"2026-12-15 16:14:56,591 - MainThread - botocore.hooks - DEBUG - Event before-call.s3.ListObjectsV2\n"
secret = b"export AWS_SESSION_TOKEN=IQoJ" + b"S3CR3T" * 200 + b"\n"
end = b"\n" + os.environ["DENIAL"].encode() + b"\n"
# The last 1 MiB starts 600 bytes before the end of the secret line.
after = 1048576 - 600
filler = (log * (after // len(log) + 1))[: after - len(end)]
with open(sys.argv[1], "wb") as f:
    f.write(log * 100 + secret + filler + end)
PYTHON
echo 254 >"$sc/s3.ls.status"
for layout in "" --json; do
  # shellcheck disable=SC2086 # the layout is words
  expect_status 254 "$DENISCOPE" run $layout -- aws s3 ls
  ours "$WORK/err" "$sc/s3.ls.stderr"
  expect_masked "run $layout, a secret cut by the analysis tail" "$WORK/out" "$WORK/err.ours"
done
