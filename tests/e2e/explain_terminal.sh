#!/bin/sh
# `explain` reading a terminal says so on standard error before it waits; a
# pipe or a file gets no such line.
set -eu
. "$(dirname "$0")/common.inc"
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed"; exit 125; }

python3 - "$DENISCOPE" "$DENISCOPE_SOURCE_DIR/examples/no-region.txt" <<'PY' || fail "see above"
import os, pty, select, subprocess, sys

deniscope, example = sys.argv[1], sys.argv[2]
prompt = b"deniscope: reading the error text from standard input; end with Ctrl-D\n"
text = open(example, "rb").read()
expected = subprocess.run([deniscope, "explain", example], capture_output=True).stdout

for args in (["explain"], ["explain", "-"]):
    controller, terminal = pty.openpty()
    child = subprocess.Popen([deniscope] + args, stdin=terminal, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(terminal)
    # The line comes before anything is typed.
    ready, _, _ = select.select([child.stderr], [], [], 10)
    if not ready or child.stderr.readline() != prompt:
        sys.exit(f"{args}: no prompt before the wait")
    # A terminal line holds at most 4095 characters; the example is short.
    os.write(controller, text.rstrip(b"\n") + b"\n\x04")
    out, err = child.communicate(timeout=10)
    os.close(controller)
    # The same report as from the file.
    if child.returncode != 0 or err or out != expected:
        sys.exit(f"{args}: status {child.returncode}, stderr {err!r}, stdout {out[:200]!r}")

piped = subprocess.run([deniscope, "explain"], input=text, capture_output=True)
if piped.returncode != 0 or piped.stderr or piped.stdout != expected:
    sys.exit(f"from a pipe: status {piped.returncode}, stderr {piped.stderr!r}")
PY
