#!/bin/sh
# The Service Authorization Reference failing under the candidate-policy
# check of `explain --validate-policy`: down, slow, redirecting for ever,
# too large, a gzip bomb, an untrusted certificate. The check never fails the
# command: the verdict is "unavailable", the candidate stays, status 0, and
# the time bound of the requests holds.
set -eu
. "$(dirname "$0")/common.inc"
fixtures="$DENISCOPE_SOURCE_DIR/tests/fixtures/reference"
denial="$DENISCOPE_SOURCE_DIR/examples/s3-getobject-no-identity-allow.txt"

# The fixture server over HTTPS, and a plain loopback one of our own for an
# endless redirect and a 3 MiB index.
mkdir -p "$WORK/certs" "$WORK/site/v1"
sh "$fixtures/make-certs.sh" "$WORK/certs"
python3 "$fixtures/server.py" "$WORK/certs/server.pem" "$WORK/certs/server.key" "$WORK/ports" "$WORK/requests" &
server=$!
python3 - "$WORK/loop-port" "$WORK/site" <<'EOS' &
import http.server, os, sys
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
  # Two requests of at most 2 seconds each.
  [ $elapsed -le 5 ] || fail "$1 took $elapsed s"
}

check_unavailable "http://127.0.0.1:$down_port/"
check_unavailable "https://127.0.0.1:$https_port/stall/"
check_unavailable "https://127.0.0.1:$https_port/trickle/"
check_unavailable "http://127.0.0.1:$loop_port/loop/"
check_unavailable "http://127.0.0.1:$loop_port/big/"
check_unavailable "https://127.0.0.1:$https_port/bomb/"
DENISCOPE_REFERENCE_CA_FILE="" check_unavailable "https://127.0.0.1:$https_port/ok/"

# The same server, trusted, works: the failures above are the faults'.
DENISCOPE_REFERENCE_URL="https://127.0.0.1:$https_port/ok/" expect_status 0 "$DENISCOPE" explain --json \
  --validate-policy "$denial"
grep -q '"status": "valid"' "$WORK/out" || fail "trusted reference: $(cat "$WORK/out")"
