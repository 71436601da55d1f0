#!/bin/sh
# The man page renders without a warning, and documents every command and
# every option that the program's own help lists.
set -eu
. "$(dirname "$0")/common.inc"
: "${DENISCOPE_BUILD_DIR:?the build directory}"
page="$DENISCOPE_BUILD_DIR/deniscope.1"
[ -f "$page" ] || fail "no $page"
if ! command -v groff >/dev/null 2>&1; then
  echo "SKIP: groff is not installed (apt install groff-base)"
  exit 125
fi

groff -ww -man -z "$page" 2>"$WORK/warnings"
[ ! -s "$WORK/warnings" ] || fail "groff: $(cat "$WORK/warnings")"
if command -v man >/dev/null 2>&1; then
  MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" >"$WORK/text" 2>"$WORK/warnings"
  [ ! -s "$WORK/warnings" ] || fail "man: $(cat "$WORK/warnings")"
fi

# The page in plain text, with roff's escaped hyphens as typed.
groff -man -Tascii -P-cbou "$page" 2>/dev/null >"$WORK/text"
for command in run explain doctor can permissions; do
  grep -q "^   $command " "$WORK/text" || fail "no section for $command"
  # --help is described once, for every command.
  "$DENISCOPE" "$command" --help | grep -o -- '--[a-z][a-z-]*' | grep -vx -- --help | sort -u >"$WORK/options"
  while read -r option; do
    # Each option is described under its command's heading, before the next one.
    awk -v c="$command" -v o="$option" '
      /^   [a-z]+ / { inside = ($1 == c) }
      /^[A-Z]/ { inside = 0 }
      inside && index($0, o) { found = 1 }
      END { exit !found }' "$WORK/text" || fail "$command $option is not documented"
  done <"$WORK/options"
done
grep -q -- '-h, --help' "$WORK/text" || fail "--help is not documented"
for section in "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
  grep -qx "$section" "$WORK/text" || fail "no $section section"
done
# Every variable that the source reads by name, and the proxy variables.
variables=$(grep -rhoE 'getenv\("[A-Za-z_]+"' "$DENISCOPE_SOURCE_DIR/src" | sed 's/.*"\(.*\)"/\1/' | sort -u)
[ -n "$variables" ] || fail "no getenv found in the source"
for variable in $variables HTTPS_PROXY https_proxy HTTP_PROXY http_proxy ALL_PROXY all_proxy NO_PROXY no_proxy; do
  grep -q "$variable" "$WORK/text" || fail "$variable is not documented"
done

# The defaults the help names (from the program's own constants) are the
# page's: each command's section says "(default N)" (or "(default N, ...")
# for its timeout and jobs.
# The page without hyphenation, so that no number is split.
groff -man -Tascii -P-cbou -rHY=0 -dAD=l "$page" 2>/dev/null >"$WORK/unbroken"
for command in run explain doctor can permissions; do
  # The first number each default names ("2, 5 with --follow-up" names two).
  "$DENISCOPE" "$command" --help | sed -n 's/.*--\(diagnostic-timeout\|jobs\) [A-Z_]* \[default: \([0-9]*\)[],].*/\1 \2/p' \
    >"$WORK/defaults"
  [ -s "$WORK/defaults" ] || fail "$command --help names no default"
  while read -r option value; do
    # The section as one line.
    awk -v c="$command" -v d="(default $value" '
      /^   [a-z]+ / { inside = ($1 == c) }
      /^[A-Z]/ { inside = 0 }
      inside { text = text " " $0 }
      END { gsub(/ +/, " ", text); exit !(index(text, d ")") || index(text, d ",")) }' "$WORK/unbroken" ||
      fail "$command --$option: the page does not say (default $value)"
  done <"$WORK/defaults"
done
