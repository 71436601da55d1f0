#!/bin/sh
# The bash completion, driven by a scripted bash: commands, every option that
# a command's help lists, profiles from the AWS CLI, and the wrapped command
# after `--`.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/simulation.inc"
command -v bash >/dev/null 2>&1 || { echo "SKIP: bash is not installed"; exit 125; }

# `aws configure list-profiles` prints one profile name a line.
mkdir "$WORK/bin" "$WORK/profiles"
cp "$FAKE_AWS" "$WORK/bin/aws"
printf 'default\ndev-admin\nprod\n' >"$WORK/profiles/configure.list-profiles.stdout"
export FAKE_AWS_SCENARIO="$WORK/profiles"

# complete LINE: the candidates, sorted, space-separated, for the last word of
# LINE (a trailing space starts a new, empty word).
cat >"$WORK/complete.bash" <<'SCRIPT'
source "$1"
line=$2
read -ra COMP_WORDS <<<"$line"
[[ $line == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$line
COMP_POINT=${#line}
_deniscope
[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
SCRIPT
complete() {
  PATH="$WORK/bin:$PATH" bash --norc --noprofile "$WORK/complete.bash" \
    "$DENISCOPE_SOURCE_DIR/completions/deniscope.bash" "$1"
}
expect_completion() {
  got=$(complete "$1")
  [ "$got" = "$2" ] || fail "completing '$1': got '$got', expected '$2'"
}

while IFS='|' read -r line want; do
  expect_completion "$line" "$want"
done <<CASES
deniscope |can doctor explain help permissions run 
deniscope per|permissions 
deniscope help ex|explain 
deniscope --v|--version 
deniscope can --pro|--profile 
deniscope can --profile |default dev-admin prod 
deniscope doctor --profile d|default dev-admin 
deniscope doctor --aws-cli $WORK/bin/aws --profile p|prod 
deniscope can --json --js|
deniscope permissions --action s3:GetObject --ac|--action 
deniscope run --json -- deniscope-no-such-comman|
deniscope can --region |
CASES
[ "$(calls)" -eq 3 ] || fail "profiles were listed $(calls) times, expected 3"

# Every option of each command's help, and nothing else, is offered after "--".
for command in run explain doctor can permissions; do
  {
    "$DENISCOPE" "$command" --help | grep -o -- '--[a-z][a-z-]*'
    # `run` also offers the separator before its command.
    [ "$command" != run ] || echo --
  } | sort -u | tr '\n' ' ' >"$WORK/want"
  got=$(complete "deniscope $command --")
  [ "$got" = "$(cat "$WORK/want")" ] || fail "options of $command: got '$got', expected '$(cat "$WORK/want")'"
done
