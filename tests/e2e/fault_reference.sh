#!/bin/sh
# The Service Authorization Reference failing: down, slow, redirecting for
# ever, too large, a gzip bomb, an untrusted certificate. Under the
# candidate-policy check of `explain --validate-policy` the check never fails
# the command: the verdict is "unavailable", the candidate stays, status 0.
# Under `permissions`, which needs the service's action list, each is its one
# error line and status 2. The time bound of the requests holds throughout.
set -eu
. "$(dirname "$0")/common.inc"
fixtures="$DENISCOPE_SOURCE_DIR/tests/fixtures/reference"
denial="$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt"

# The fixture server, and one of our own for an endless redirect and a 3 MiB
# index, both over HTTPS with the test certificate.
mkdir -p "$WORK/certs" "$WORK/site/v1"
sh "$fixtures/make-certs.sh" "$WORK/certs"
python3 "$fixtures/server.py" "$WORK/certs/server.pem" "$WORK/certs/server.key" "$WORK/ports" "$WORK/requests" &
server=$!
python3 - "$WORK/loop-port" "$WORK/certs" <<'EOS' &
import http.server, os, ssl, sys
big = b"[" + b" " * (3 * 1024 * 1024) + b"]"
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/loop/"):
            self.send_response(302)
            self.send_header("Location", self.path)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(big)))
        self.end_headers()
        self.wfile.write(big)
    def log_message(self, *args):
        pass
httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
tls.load_cert_chain(os.path.join(sys.argv[2], "server.pem"), os.path.join(sys.argv[2], "server.key"))
httpd.socket = tls.wrap_socket(httpd.socket, server_side=True)
with open(sys.argv[1] + ".new", "w") as f:
    f.write(str(httpd.server_address[1]))
os.rename(sys.argv[1] + ".new", sys.argv[1])
httpd.serve_forever()
EOS
loop_server=$!
trap 'kill $server $loop_server 2>/dev/null; rm -rf "$WORK"' EXIT
i=0
while [ ! -s "$WORK/ports" ] || [ ! -s "$WORK/loop-port" ]; do
  i=$((i + 1))
  [ $i -lt 100 ] || fail "reference servers did not start"
  sleep 0.1
done
read https_port http_port <"$WORK/ports"
loop_port=$(cat "$WORK/loop-port")
export DENISCOPE_REFERENCE_CA_FILE="$WORK/certs/ca.pem"
# A port that nothing listens on: the plain server's, taken and released.
down_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# check_unavailable URL: explain --validate-policy against that reference.
check_unavailable() {
  start=$(date +%s)
  DENISCOPE_REFERENCE_URL=$1 expect_status 0 "$DENISCOPE" explain --json --validate-policy "$denial"
  elapsed=$(($(date +%s) - start))
  python3 - "$WORK/out" "$1" <<'EOS' || fail "$1: $(cat "$WORK/out")"
import json, sys
entry = json.load(open(sys.argv[1]))["remediation"][0]
check = entry["policy_validation"]
assert check["status"] == "unavailable", check
assert check["detail"] == ("AWS Service Authorization Reference was unavailable; "
                           "the candidate resource scope was not verified."), check
assert "candidate_policy" in entry, entry
EOS
  [ ! -s "$WORK/err" ] || fail "$1: stderr $(cat "$WORK/err")"
  # Two requests of at most 2 seconds each; the margin is for a busy
  # machine (a stalled request without its bound takes 15 s, two 30 s).
  [ $elapsed -le 12 ] || fail "$1 took $elapsed s"
}

check_unavailable "http://127.0.0.1:$down_port/"
check_unavailable "https://127.0.0.1:$https_port/stall/"
check_unavailable "https://127.0.0.1:$https_port/trickle/"
check_unavailable "https://127.0.0.1:$loop_port/loop/"
check_unavailable "https://127.0.0.1:$loop_port/big/"
check_unavailable "https://127.0.0.1:$https_port/bomb/"
DENISCOPE_REFERENCE_CA_FILE="" check_unavailable "https://127.0.0.1:$https_port/ok/"

# The same server, trusted, works: the failures above are the faults'.
DENISCOPE_REFERENCE_URL="https://127.0.0.1:$https_port/ok/" expect_status 0 "$DENISCOPE" explain --json \
  --validate-policy "$denial"
grep -q '"status": "valid"' "$WORK/out" || fail "trusted reference: $(cat "$WORK/out")"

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
# expect_reference_error URL PREFIX [SUFFIX]: the one error line starts and ends so.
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
    "deniscope: $2"*"${3:-}") ;;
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
# The trusted run above kept a copy of this endpoint's documents; without it
# the request is made and the certificate refused.
DENISCOPE_NO_CACHE=1 DENISCOPE_REFERENCE_CA_FILE="" expect_reference_error "https://127.0.0.1:$https_port/ok/" \
  "${retrieve}SSL certificate problem: unable to get local issuer certificate"
