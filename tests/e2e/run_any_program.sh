#!/bin/sh
# `run` of programs that are not the AWS CLI (a Python script, a shell
# script, any other binary) that print real SDK denials: the follow-up calls
# go through the AWS CLI in the program's environment, for the principal the
# text names.
set -eu
. "$(dirname "$0")/common.inc"

mkdir -p "$WORK/bin" "$WORK/scenario"
cp "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-aws/aws" "$WORK/bin/aws"
chmod +x "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"
export FAKE_AWS_SCENARIO="$WORK/scenario" FAKE_AWS_LOG="$WORK/log" FAKE_AWS_ENV_NAMES="AWS_PROFILE"
unset AWS_REGION AWS_DEFAULT_REGION || true
sc="$WORK/scenario"
corpus="$DENISCOPE_SOURCE_DIR/tests/corpus"
reset_scenario() {
  rm -f "$sc"/* "$WORK/log" "$WORK/log.env"
}
calls() {
  cat "$WORK/log" 2>/dev/null || true
}
# expect_calls LINES: the AWS CLI calls made, in order.
expect_calls() {
  expect_equal "$WORK/log" "$1"
}
# expect_in FILE TEXT...: each TEXT occurs in the file.
expect_in() {
  file=$1
  shift
  for want in "$@"; do
    grep -qF "$want" "$file" || fail "no $want in $(cat "$file")"
  done
}
implicit_deny() {
  printf '{"EvaluationResults": [{"EvalActionName": "%s", "EvalResourceName": "%s", "EvalDecision": "implicitDeny", "MatchedStatements": [], "MissingContextValues": []}]}\n' "$1" "$2" \
    >"$sc/iam.simulate-principal-policy.stdout"
}

# A Python program whose smtplib error carries SES's denial: the user it
# names is the caller, simulated in the region of the resource's ARN; the
# program's own profile reaches the AWS CLI.
ses_identity=arn:aws:ses:eu-west-2:381491960855:identity/jacob.woffenden@justice.gov.uk
cat >"$WORK/send.py" <<'PYTHON'
import sys
sys.stderr.write(open(sys.argv[1]).read())
sys.exit(1)
PYTHON
reset_scenario
echo '{"Account": "381491960855", "Arn": "arn:aws:iam::381491960855:user/mwaa-ses"}' >"$sc/sts.get-caller-identity.stdout"
implicit_deny ses:SendRawEmail "$ses_identity"
expect_status 1 env AWS_PROFILE=mail "$DENISCOPE" run --json --no-policy-validation -- \
  python3 "$WORK/send.py" "$corpus/python-smtplib-ses-sendrawemail.txt"
expect_calls "--region eu-west-2 sts get-caller-identity --output json
--region eu-west-2 iam simulate-principal-policy --policy-source-arn=arn:aws:iam::381491960855:user/mwaa-ses --action-names ses:SendRawEmail --resource-arns=$ses_identity --output json
"
expect_equal "$WORK/log.env" "sts.get-caller-identity AWS_PROFILE=mail
iam.simulate-principal-policy AWS_PROFILE=mail
"
expect_in "$WORK/out" '"evidence_source": "policy_simulation"' '"decision": "implicit_deny"' \
  '"credential_source": "AWS_PROFILE=mail"'
! grep -q '"notes"' "$WORK/out" || fail "notes for the caller's own denial: $(cat "$WORK/out")"
# Its stderr streamed as the program wrote it.
cmp -s "$WORK/err" "$corpus/python-smtplib-ses-sendrawemail.txt" || fail "stderr: $(cat "$WORK/err")"

# --no-follow-up: no AWS call at all, the text's own finding.
reset_scenario
expect_status 1 "$DENISCOPE" run --json --no-policy-validation --no-follow-up -- \
  python3 "$WORK/send.py" "$corpus/python-smtplib-ses-sendrawemail.txt"
[ ! -e "$WORK/log" ] || fail "the AWS CLI was called under --no-follow-up: $(calls)"
expect_in "$WORK/out" '"evidence_source": "aws_error"' '"action": "ses:SendRawEmail"'

# A shell script that printed the AWS CLI's denial of another user: the
# simulation is for the user the text names, a note says it is not the
# caller; AWS_REGION wins over the text.
printf '#!/bin/sh\necho "$(cat "$1")" >&2\nexit 3\n' >"$WORK/provision.sh"
reset_scenario
echo '{"Account": "371917449555", "Arn": "arn:aws:sts::371917449555:assumed-role/Admin/ops"}' \
  >"$sc/sts.get-caller-identity.stdout"
implicit_deny iam:CreateRole arn:aws:iam::371917449555:role/cloudman2-kube-role
expect_status 3 env AWS_REGION=ap-south-1 AWS_DEFAULT_REGION=eu-west-1 "$DENISCOPE" run --json --no-policy-validation -- \
  sh "$WORK/provision.sh" "$corpus/cli-createrole.txt"
expect_calls "--region ap-south-1 sts get-caller-identity --output json
--region ap-south-1 iam simulate-principal-policy --policy-source-arn=arn:aws:iam::371917449555:user/learn_galaxy --action-names iam:CreateRole --resource-arns=arn:aws:iam::371917449555:role/cloudman2-kube-role --output json
"
expect_in "$WORK/out" '"exit_code": 3' '"evidence_source": "policy_simulation"' \
  '"The simulation is for arn:aws:iam::371917449555:user/learn_galaxy, the principal the error names, not for the caller arn:aws:sts::371917449555:assumed-role/Admin/ops."'

# Another program (Grafana's Go mailer, by any name) naming a user of another
# account: no simulation, the note; AWS_DEFAULT_REGION when AWS_REGION is unset.
printf '#!/bin/sh\ncat "$1" >&2\nexit 1\n' >"$WORK/bin/grafana-server"
chmod +x "$WORK/bin/grafana-server"
reset_scenario
echo '{"Account": "123456789012", "Arn": "arn:aws:iam::123456789012:user/admin"}' >"$sc/sts.get-caller-identity.stdout"
expect_status 1 env AWS_DEFAULT_REGION=eu-west-1 "$DENISCOPE" run --json --no-policy-validation -- \
  grafana-server "$corpus/go-gomail-ses-sendrawemail.txt"
expect_calls "--region eu-west-1 sts get-caller-identity --output json
"
expect_in "$WORK/out" '"arn": "arn:aws:iam::754256621582:user/cloud-platform/hmpps-ems-prod/hmpps-ems-prod-grafana-platform"' \
  "the policy simulation and the decoding of the authorization message need credentials of account 754256621582."

# Through a shell's -c, with the text report: the program's error text, then
# the report naming the simulation.
reset_scenario
echo '{"Account": "381491960855", "Arn": "arn:aws:iam::381491960855:user/mwaa-ses"}' >"$sc/sts.get-caller-identity.stdout"
implicit_deny ses:SendRawEmail "$ses_identity"
expect_status 1 "$DENISCOPE" run --no-policy-validation -- \
  sh -c 'cat "$0" >&2; exit 1' "$corpus/python-smtplib-ses-sendrawemail.txt"
own=$(wc -c <"$corpus/python-smtplib-ses-sendrawemail.txt")
cmp -s -n "$own" "$WORK/err" "$corpus/python-smtplib-ses-sendrawemail.txt" || fail "own text first: $(cat "$WORK/err")"
grep -q '^  no identity-based policy allows the action$' "$WORK/err" || fail "report: $(cat "$WORK/err")"
