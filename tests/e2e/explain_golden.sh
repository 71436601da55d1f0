#!/bin/sh
# The reports of `explain` on every bundled example, compared byte for byte
# with the golden files. DENISCOPE_UPDATE_GOLDEN=1 rewrites them.
set -eu
. "$(dirname "$0")/common.inc"

golden="$DENISCOPE_SOURCE_DIR/tests/golden/explain"
status=0
for example in "$DENISCOPE_SOURCE_DIR"/examples/*.txt; do
  name=$(basename "$example" .txt)
  for mode in text verbose json markdown; do
    case "$mode" in
      text) flags="" ;;
      verbose) flags="--verbose" ;;
      json) flags="--json" ;;
      markdown) flags="--markdown" ;;
    esac
    expected="$golden/$name.$mode"
    actual="$WORK/$name.$mode"
    "$DENISCOPE" explain $flags "$example" >"$actual" 2>"$WORK/stderr" || fail "$name $mode: exit status $?"
    [ ! -s "$WORK/stderr" ] || fail "$name $mode: unexpected stderr: $(cat "$WORK/stderr")"
    if [ "${DENISCOPE_UPDATE_GOLDEN:-}" = 1 ]; then
      cp "$actual" "$expected"
    elif ! cmp -s "$expected" "$actual"; then
      echo "report differs for $name ($mode):" >&2
      diff -u "$expected" "$actual" >&2 || true
      status=1
    fi
  done
done
exit $status
