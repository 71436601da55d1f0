#!/bin/sh
# `cmake --install` into a scratch prefix: the program, its man page and the
# completions of three shells, where those shells look for them.
set -eu
. "$(dirname "$0")/common.inc"
: "${DENISCOPE_BUILD_DIR:?the build directory}" "${CMAKE:?cmake}"

"$CMAKE" --install "$DENISCOPE_BUILD_DIR" --prefix "$WORK/prefix" >"$WORK/install.log" ||
  fail "cmake --install failed: $(cat "$WORK/install.log")"
(cd "$WORK/prefix" && find . ! -type d | sort) >"$WORK/files"
expect_equal "$WORK/files" "./bin/deniscope
./share/bash-completion/completions/deniscope
./share/doc/deniscope/copyright
./share/fish/vendor_completions.d/deniscope.fish
./share/man/man1/deniscope.1
./share/zsh/vendor-completions/_deniscope
"

[ -x "$WORK/prefix/bin/deniscope" ] || fail "the installed program is not executable"
version=$("$DENISCOPE" --version)
[ "$("$WORK/prefix/bin/deniscope" --version)" = "$version" ] || fail "the installed program is not the built one"

# The page carries the version of the program, and nothing is left unsubstituted.
page="$WORK/prefix/share/man/man1/deniscope.1"
grep -q "^\.TH DENISCOPE 1 \"[0-9-]*\" \"$version\"" "$page" || fail "man page header: $(grep '^\.TH' "$page")"
! grep -n '@[A-Z_]*@' "$page" || fail "unsubstituted placeholder in the man page"
cmp -s "$DENISCOPE_SOURCE_DIR/completions/deniscope.bash" \
  "$WORK/prefix/share/bash-completion/completions/deniscope" || fail "bash completion differs from its source"
grep -q 'Apache-2.0' "$WORK/prefix/share/doc/deniscope/copyright" || fail "copyright names no licence"
