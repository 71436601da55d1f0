#!/bin/sh
# The Service Authorization Reference failing: down, slow, redirecting for
# ever, too large, a gzip bomb, an untrusted certificate. Under
# `permissions`, which needs the service's action list, each is its one error
# line and status 2. The time bound of the requests holds throughout.
set -eu
. "$(dirname "$0")/common.inc"
. "$(dirname "$0")/reference_faults.inc"

# permissions SERVICE without --action reads the action list first.
mkdir -p "$WORK/bin"
cat >"$WORK/bin/aws" <<'EOS'
#!/bin/sh
case "$*" in
  *get-caller-identity*) echo '{"Arn": "arn:aws:iam::123456789012:user/alice"}' ;;
  *) echo '{"EvaluationResults": []}' ;;
esac
EOS
chmod +x "$WORK/bin/aws"
# expect_reference_error URL PREFIX [SUFFIX]: the one error line starts with PREFIX and holds SUFFIX after it.
# The time limit of each request, in seconds.
request_timeout=2
expect_reference_error() {
  start=$(date +%s)
  DENISCOPE_REFERENCE_URL=$1 expect_status 2 "$DENISCOPE" permissions s3 --aws-cli "$WORK/bin/aws" \
    --diagnostic-timeout "$request_timeout"
  [ $(($(date +%s) - start)) -le $((2 * request_timeout + 8)) ] || fail "$1: past the time bound"
  [ ! -s "$WORK/out" ] || fail "$1: a report despite the error: $(cat "$WORK/out")"
  [ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "$1: $(cat "$WORK/err")"
  case $(cat "$WORK/err") in
    "deniscope: $2"*"${3:-}"*) ;;
    *) fail "$1: $(cat "$WORK/err")" ;;
  esac
}
retrieve="Could not retrieve AWS Service Authorization Reference: "
read="Could not read AWS Service Authorization Reference: "
expect_reference_error "http://127.0.0.1:$down_port/" "${retrieve}Failed to connect to 127.0.0.1 port $down_port" \
  ": Couldn't connect to server"
expect_reference_error "https://127.0.0.1:$https_port/stall/" "${retrieve}Operation timed out after" \
  "with 0 bytes received"
expect_reference_error "https://127.0.0.1:$https_port/trickle/" "${read}Operation timed out after"
# Eleven TLS handshakes: a loaded machine needs more than 2 seconds for them,
# and the limit covers all hops together.
request_timeout=8
expect_reference_error "https://127.0.0.1:$loop_port/loop/" "${retrieve}Maximum (10) redirects followed"
request_timeout=2
expect_reference_error "https://127.0.0.1:$loop_port/big/" "${read}the response body is larger than 2 MiB"
expect_reference_error "https://127.0.0.1:$https_port/bomb/" "${read}the response body is larger than 2 MiB"
# Without a copy of this endpoint's documents kept, the request is made and
# the certificate refused.
DENISCOPE_NO_CACHE=1 DENISCOPE_REFERENCE_CA_FILE="" expect_reference_error "https://127.0.0.1:$https_port/ok/" \
  "${retrieve}SSL certificate problem: unable to get local issuer certificate"
