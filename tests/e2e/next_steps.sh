#!/bin/sh
# Every failure that is not a denial ends with a next step: `run` with a
# fake AWS CLI that answers with the AWS CLI's real error texts (sources
# below).
set -eu
. "$(dirname "$0")/common.inc"

mkdir -p "$WORK/bin" "$WORK/scenario"
cp "$DENISCOPE_SOURCE_DIR/tests/fixtures/fake-aws/aws" "$WORK/bin/aws"
chmod +x "$WORK/bin/aws"
PATH="$WORK/bin:$PATH"
export FAKE_AWS_SCENARIO="$WORK/scenario"
sc="$WORK/scenario"

# Sources of the error texts:
# - SSO: the AWS CLI v2's output after the SSO token expired, quoted in
#   https://github.com/61418/aws-sso-util/issues/83
# - ExpiredToken: examples/expired-token.txt
# - credentials, region, endpoint: examples/no-credentials.txt,
#   examples/no-region.txt, examples/endpoint-connection.txt
# - profile: botocore's ProfileNotFound text ("The config profile ({profile})
#   could not be found")
# - clock: https://github.com/aws/aws-cli/issues/6676
# Each row: the environment (or -), the AWS CLI's arguments, its error text,
# then the line the NEXT STEP heading must be followed by.
while IFS='|' read -r environment args text step; do
  rm -f "$sc"/*
  printf '\n%s\n' "$text" >"$sc/sts.get-caller-identity.stderr"
  echo 255 >"$sc/sts.get-caller-identity.status"
  set -f
  # shellcheck disable=SC2086 # the arguments are words
  if [ "$environment" = - ]; then
    expect_status 255 "$DENISCOPE" run --no-follow-up -- aws $args sts get-caller-identity
  else
    expect_status 255 env "$environment" "$DENISCOPE" run --no-follow-up -- aws $args sts get-caller-identity
  fi
  set +f
  # The AWS CLI's own text stays in the report, with its hint.
  grep -qF "$text" "$WORK/err" || fail "$text: AWS's text is gone: $(cat "$WORK/err")"
  grep -A1 '^NEXT STEP$' "$WORK/err" | tail -n 1 | grep -qxF "  $step" ||
    fail "$text: next step: $(cat "$WORK/err")"
done <<'CASES'
-|--profile dev|Error when retrieving token from sso: Token has expired and refresh failed|Sign in again: aws sso login --profile dev
AWS_PROFILE=ops|--region us-east-1|An error occurred (ExpiredToken) when calling the GetCallerIdentity operation: The security token included in the request is expired|The credentials came from AWS_PROFILE=ops: renew or replace them there (aws configure list shows where each value comes from).
-||Unable to locate credentials. You can configure credentials by running "aws configure".|The AWS CLI looks for credentials in the variables AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, then in the profile (--profile, AWS_PROFILE or "default") of ~/.aws/credentials and ~/.aws/config (AWS_SHARED_CREDENTIALS_FILE and AWS_CONFIG_FILE name other files), then in container and instance metadata: set one up with aws configure or aws configure sso.
-|--profile nosuch|The config profile (nosuch) could not be found|No profile nosuch is in ~/.aws/config or ~/.aws/credentials: aws configure list-profiles lists the profiles that exist.
-||You must specify a region. You can also configure your region by running "aws configure".|Name a region: --region, the AWS_REGION variable, or the profile's region (aws configure set region REGION).
-|--region eu-west-7|Could not connect to the endpoint URL: "https://sts.eu-west-7.amazonaws.com/"|Check that sts.eu-west-7.amazonaws.com resolves and can be reached from here (DNS, proxy, firewall or VPN), and that its region exists.
-||An error occurred (SignatureDoesNotMatch) when calling the GetCallerIdentity operation: Signature expired: 20220127T001427Z is now earlier than 20220127T014428Z (20220127T015928Z - 15 min.)|Correct this machine's clock (turn on time synchronisation, for example timedatectl set-ntp true): AWS refuses a request signed at a time too far from its own.
CASES

# An unknown profile: one `aws configure list-profiles` call, without the
# missing profile, lists those that exist.
rm -f "$sc"/*
export FAKE_AWS_LOG="$WORK/log"
printf '\nThe config profile (nosuch) could not be found\n' >"$sc/sts.get-caller-identity.stderr"
echo 255 >"$sc/sts.get-caller-identity.status"
printf 'default\ndev\nprod-readonly\n' >"$sc/configure.list-profiles.stdout"
expect_status 255 "$DENISCOPE" run -- aws --profile nosuch sts get-caller-identity
grep -qx '  The profiles that exist (aws configure list-profiles): default, dev, prod-readonly.' "$WORK/err" ||
  fail "profiles: $(cat "$WORK/err")"
[ "$(grep -c . "$WORK/log")" -eq 2 ] && grep -qx 'configure list-profiles' "$WORK/log" ||
  fail "calls: $(cat "$WORK/log")"
