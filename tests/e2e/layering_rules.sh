#!/bin/sh
# scripts/check-layers holds the source to ARCHITECTURE.md's table of allowed
# includes: the tree as it is passes, and an include planted against each
# stated rule fails, naming the file, the include and the rule.
set -eu
. "$(dirname "$0")/common.inc"

check="$DENISCOPE_SOURCE_DIR/scripts/check-layers"
copy() {
  rm -rf "$WORK/tree"
  mkdir "$WORK/tree"
  cp "$DENISCOPE_SOURCE_DIR/ARCHITECTURE.md" "$WORK/tree/"
  cp -R "$DENISCOPE_SOURCE_DIR/src" "$WORK/tree/src"
}

copy
sh "$check" "$WORK/tree" >"$WORK/out" 2>&1 || fail "the tree as it is: $(cat "$WORK/out")"

# plant FILE INCLUDE MESSAGE: FILE including INCLUDE fails with MESSAGE.
plant() {
  copy
  printf '#include "%s"\n' "$2" >>"$WORK/tree/src/$1"
  if sh "$check" "$WORK/tree" >"$WORK/out" 2>&1; then
    fail "$1 including $2 passed"
  fi
  grep -qF "src/$1:" "$WORK/out" || fail "$1 not named: $(cat "$WORK/out")"
  grep -qF "$3" "$WORK/out" || fail "$1 including $2: $(cat "$WORK/out")"
}
# A layout never calls AWS, whether in report/ or beside its record.
plant report/text_report.cc aws/follow_up.h "report may not include aws/follow_up.h (a layout never calls AWS)"
plant permissions/permission_report.cc permissions/simulate_permissions.h \
  "permissions/*_report.* may not include permissions/simulate_permissions.h (a layout never calls AWS)"
# The command line knows no AWS.
plant cli/cli.cc aws/caller_identity.h "cli may not include aws/caller_identity.h (knows no AWS"
plant cli/cli.h permissions/reference_client.h "cli may not include permissions/reference_client.h"
# The runner knows processes, not AWS answers.
plant runner/invoker.cc model/diagnosis.h "runner may not include model/diagnosis.h (knows processes, not AWS answers)"
# Nothing includes a folder above it.
plant util/text.cc model/arn.h "util may not include model/arn.h"
plant aws/frames.cc commands/entry.h "aws may not include commands/entry.h"

# A folder without a row is named.
copy
mkdir "$WORK/tree/src/extra"
printf '#include "util/text.h"\n' >"$WORK/tree/src/extra/extra.cc"
! sh "$check" "$WORK/tree" >"$WORK/out" 2>&1 || fail "a folder without a row passed"
grep -qF "folder extra has no row" "$WORK/out" || fail "$(cat "$WORK/out")"
