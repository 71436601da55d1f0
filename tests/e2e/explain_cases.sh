#!/bin/sh
# `explain` on the edges of its input and output.
set -eu
. "$(dirname "$0")/common.inc"
ex="$DENISCOPE_SOURCE_DIR/examples"

# Empty and blank inputs.
: >"$WORK/empty"
expect_status 2 "$DENISCOPE" explain "$WORK/empty"
expect_equal "$WORK/err" "deniscope: no error text was provided (the AWS CLI writes errors to standard error: add 2>&1, or use deniscope run --)
"
# A pipe of the AWS CLI's standard output alone: the same pointer to 2>&1.
expect_status 2 sh -c ': | "$0" explain' "$DENISCOPE"
grep -q 'add 2>&1, or use deniscope run --)$' "$WORK/err" || fail "blank pipe: $(cat "$WORK/err")"
printf ' \n\t\r\n\f\n' >"$WORK/blank"
expect_status 2 "$DENISCOPE" explain "$WORK/blank"
# A vertical tab is text.
printf '\v' >"$WORK/vt"
expect_status 0 "$DENISCOPE" explain "$WORK/vt"

# Exactly 8 MiB is read; one byte more is refused.
head -c 8388608 /dev/zero | tr '\0' 'a' >"$WORK/limit"
expect_status 0 "$DENISCOPE" explain --json "$WORK/limit"
printf 'a' >>"$WORK/limit"
expect_status 2 "$DENISCOPE" explain "$WORK/limit"
expect_equal "$WORK/err" "deniscope: could not read $WORK/limit: input exceeds the 8 MiB limit
"
expect_status 2 sh -c "\"\$0\" explain <\"\$1\"" "$DENISCOPE" "$WORK/limit"
expect_equal "$WORK/err" "deniscope: could not read -: input exceeds the 8 MiB limit
"

# Standard input, with and without "-".
expect_status 0 sh -c "\"\$0\" explain --json <\"\$1\"" "$DENISCOPE" "$ex/no-region.txt"
cp "$WORK/out" "$WORK/stdin-implicit"
expect_status 0 sh -c "\"\$0\" explain --json - <\"\$1\"" "$DENISCOPE" "$ex/no-region.txt"
cmp -s "$WORK/out" "$WORK/stdin-implicit" || fail "explain and explain - differ"
expect_status 0 "$DENISCOPE" explain --json "$ex/no-region.txt"
cmp -s "$WORK/out" "$WORK/stdin-implicit" || fail "stdin and file reports differ"

# Unreadable inputs, with and without --redact.
expect_status 2 "$DENISCOPE" explain "$WORK/missing.txt"
expect_equal "$WORK/err" "deniscope: could not read $WORK/missing.txt: No such file or directory
"
expect_status 2 "$DENISCOPE" explain --redact "$WORK/missing.txt"
expect_equal "$WORK/err" "deniscope: could not read error input (detail redacted)
"
expect_status 2 "$DENISCOPE" explain "$WORK"
expect_equal "$WORK/err" "deniscope: could not read $WORK: Is a directory
"

# A report that cannot be written.
expect_status 2 sh -c "\"\$0\" explain \"\$1\" >&-" "$DENISCOPE" "$ex/no-region.txt"
expect_equal "$WORK/err" "deniscope: could not write diagnostic: Bad file descriptor
"
if [ -w /dev/full ]; then
  expect_status 2 sh -c "\"\$0\" explain --json \"\$1\" >/dev/full" "$DENISCOPE" "$ex/no-region.txt"
  expect_equal "$WORK/err" "deniscope: could not write diagnostic: No space left on device
"
fi

# Credentials never reach a report; control characters never reach the terminal.
printf 'An error occurred (AccessDenied) when calling the GetObject operation: \033[2J key AKIAIOSFODNN7EXAMPLE\r aws_secret_access_key=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY Authorization: Bearer abc.def \000 Encoded authorization failure message: SECRETBLOB\n' >"$WORK/secrets"
for flags in "" "--verbose" "--json" "--redact"; do
  expect_status 0 "$DENISCOPE" explain $flags "$WORK/secrets"
  for secret in AKIAIOSFODNN7EXAMPLE wJalrXUtnFEMI abc.def SECRETBLOB; do
    ! grep -q "$secret" "$WORK/out" || fail "explain $flags leaked $secret"
  done
  ! LC_ALL=C grep -q "$(printf '[\001-\010\013-\037\177]')" "$WORK/out" || fail "explain $flags printed a control character"
done

# --redact keeps the structure and drops the identifiers.
expect_status 0 "$DENISCOPE" explain --json --redact "$ex/s3-getobject-no-identity-allow.txt"
! grep -q -e 123456789012 -e DataReader -e alice -e example-reports "$WORK/out" || fail "redacted report names an identifier"
grep -q '"code": "AccessDenied"' "$WORK/out" || fail "redacted report lost the error code"

# --- input that is not plain UTF-8 text ---------------------------------------
# A file PowerShell saved (UTF-16 with a byte order mark, and without one) is
# decoded, and the credentials in it are masked like any others.
line='An error occurred (AccessDenied) when calling the GetObject operation: Access Denied key AKIAIOSFODNN7EXAMPLE'
printf '\377\376' >"$WORK/utf16"
printf '%s\r\n' "$line" | sed 's/./&\x00/g' >>"$WORK/utf16"
printf '%s\r\n' "$line" | sed 's/./&\x00/g' >"$WORK/utf16-nobom"
for file in "$WORK/utf16" "$WORK/utf16-nobom"; do
  expect_status 0 "$DENISCOPE" explain --json "$file"
  grep -q '"code": "AccessDenied"' "$WORK/out" || fail "UTF-16 input not decoded: $(cat "$WORK/out")"
  ! grep -q AKIAIOSFODNN7EXAMPLE "$WORK/out" || fail "UTF-16 input leaked its access key"
done
# A binary file is not read as an error text; a short one, or text with a few
# bad bytes, still is.
head -c 4096 /dev/urandom >"$WORK/binary"
expect_status 2 "$DENISCOPE" explain "$WORK/binary"
expect_equal "$WORK/err" "deniscope: this does not look like text
"
printf 'An error occurred (AccessDenied) when calling the GetObject operation: Access Denied \377\376 \000\n' >"$WORK/few-bad"
expect_status 0 "$DENISCOPE" explain --json "$WORK/few-bad"
grep -q '"code": "AccessDenied"' "$WORK/out" || fail "a text with a few bad bytes was not read"
# Text with no AWS error in it says so.
printf 'Starting build\nnpm ERR! missing script: start\n' >"$WORK/plain"
expect_status 0 "$DENISCOPE" explain "$WORK/plain"
grep -q '^NO AWS ERROR FOUND$' "$WORK/out" || fail "a text without an AWS error: $(cat "$WORK/out")"
! grep -q 'COMMAND FAILED' "$WORK/out" || fail "a text without an AWS error said COMMAND FAILED"
