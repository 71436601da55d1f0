#!/usr/bin/python3
"""Drives one real AWS SDK against the fake endpoint and checks what deniscope
reads from what the SDK printed.

Usage: capture.py SDK, SDK one of boto3, js-v2, js-v3, go-v1, go-v2, ruby.
Environment: DENISCOPE (the binary) and DENISCOPE_SOURCE_DIR. The Go
programs are built under build/sdk/ and kept there until their source
changes; scripts/install-deps puts the JavaScript SDKs in build/sdk/node.

Each case is run under each of the SDK's usual ways of letting an error out;
the captured text goes through `deniscope explain --json`, and every fact the
text states must be read right: the kind whenever the text shows the error
at all, the code, action, resource and principal whenever the text holds
them, the cause whenever it holds the message's policy wording. A toolchain
or SDK that is missing fails with one line saying which.
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.environ["DENISCOPE_SOURCE_DIR"]
DENISCOPE = os.environ["DENISCOPE"]
HERE = os.path.join(SOURCE, "tests", "sdk")
SERVER = os.path.join(SOURCE, "tests", "fixtures", "fake-endpoint", "server.py")
SDK_DIR = os.path.join(SOURCE, "build", "sdk")
PYTHON = "/usr/bin/python3"

CALLER = "arn:aws:sts::123456789012:assumed-role/DataReader/alice"
OBJECT = "arn:aws:s3:::example-reports/2026/q3.csv"
KEY = "arn:aws:kms:us-east-1:123456789012:key/1234abcd-12ab-34cd-56ef-1234567890ab"
TABLE = "arn:aws:dynamodb:us-east-1:123456789012:table/Orders"
ROLE = "arn:aws:iam::123456789012:role/Deploy"

# name: scenario, call, kind, codes (any one), facts, evidence of the error in the text,
# and the wording that states the cause.
CASES = {
    "s3-denied": dict(scenario="s3-no-identity-allow", call="s3-get", kind="authorization", codes=["AccessDenied"],
                      action="s3:GetObject", resource=OBJECT, principal=CALLER, cause="missing_identity_allow",
                      evidence=["AccessDenied", "is not authorized"], wording="because no identity-based policy"),
    "s3-head-forbidden": dict(scenario="s3-head-forbidden", call="s3-head", kind="authorization",
                              codes=["403", "Forbidden"], evidence=["403", "Forbidden"]),
    "s3-head-not-found": dict(scenario="s3-head-not-found", call="s3-head", kind="resource_not_found",
                              codes=["404", "NotFound"], evidence=["404", "NotFound", "Not Found"]),
    "kms-denied": dict(scenario="kms-decrypt-no-resource-allow", call="kms-decrypt", kind="authorization",
                       codes=["AccessDeniedException"], action="kms:Decrypt", resource=KEY, principal=CALLER,
                       cause="kms_key_policy", evidence=["AccessDenied", "is not authorized"],
                       wording="because no resource-based policy"),
    "assume-role-denied": dict(scenario="sts-assume-role-denied", call="sts-assume-role", kind="authorization",
                               codes=["AccessDenied"], action="sts:AssumeRole", resource=ROLE, principal=CALLER,
                               evidence=["AccessDenied", "is not authorized"]),
    "ec2-encoded": dict(scenario="ec2-encoded-denial", call="ec2-run", kind="authorization",
                        codes=["UnauthorizedOperation"], evidence=["UnauthorizedOperation", "not authorized"]),
    "dynamodb-explicit-deny": dict(scenario="dynamodb-explicit-deny", call="ddb-get", kind="authorization",
                                   codes=["AccessDeniedException"], action="dynamodb:GetItem", resource=TABLE,
                                   principal=CALLER, cause="identity_policy_explicit_deny",
                                   evidence=["AccessDenied", "is not authorized"],
                                   wording="with an explicit deny in an identity-based policy"),
    "expired-token": dict(scenario="sts-expired-token", call="sts-identity", kind="authentication",
                          codes=["ExpiredToken"], evidence=["ExpiredToken", "is expired"]),
    "invalid-token": dict(scenario="invalid-token", call="sts-identity", kind="authentication",
                          codes=["InvalidClientTokenId"], evidence=["InvalidClientTokenId", "is invalid"]),
    "signature-mismatch": dict(scenario="sts-signature-mismatch", call="sts-identity", kind="authentication",
                               codes=["SignatureDoesNotMatch"],
                               evidence=["SignatureDoesNotMatch", "signature we calculated"]),
    "throttled": dict(scenario="sts-throttled", call="sts-identity", kind="throttling", codes=["Throttling"],
                      evidence=["Throttling", "Rate exceeded"]),
    "no-such-bucket": dict(scenario="s3-no-such-bucket", call="s3-list", kind="resource_not_found",
                           codes=["NoSuchBucket"], evidence=["NoSuchBucket", "bucket does not exist"]),
    "no-such-key": dict(scenario="s3-no-such-key", call="s3-get-missing", kind="resource_not_found",
                        codes=["NoSuchKey"], evidence=["NoSuchKey", "key does not exist"]),
    "connection-refused": dict(scenario=None, call="sts-identity", kind="network", codes=[],
                               evidence=["connect", "ECONNREFUSED", "refused"]),
}


def fail_setup(line):
    print(f"FAIL: {line}")
    sys.exit(1)


def run_quiet(argv, **kw):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def require(path, what):
    if not (os.path.exists(path) or shutil.which(path)):
        fail_setup(f"{what} is missing; run scripts/install-deps")


def cached_build(name, sources, build):
    """Runs build(out) when the sources changed since the last build; returns out."""
    digest = hashlib.sha256()
    for source in sources:
        with open(source, "rb") as f:
            digest.update(f.read())
    out_dir = os.path.join(SDK_DIR, name)
    os.makedirs(out_dir, exist_ok=True)
    stamp = os.path.join(out_dir, "stamp")
    out = os.path.join(out_dir, "printer")
    if os.path.exists(out) and os.path.exists(stamp) and open(stamp).read() == digest.hexdigest():
        return out
    build(out)
    with open(stamp, "w") as f:
        f.write(digest.hexdigest())
    return out


def go_program(version):
    go = shutil.which("go") or "/usr/lib/go/bin/go"
    require(go, "the Go toolchain (golang-go)")
    package = "aws-sdk-go" if version == "v1" else "aws-sdk-go-v2"
    deb = "golang-github-aws-aws-sdk-go-dev" if version == "v1" else "golang-github-aws-aws-sdk-go-v2-dev"
    require(f"/usr/share/gocode/src/github.com/aws/{package}", f"the Go SDK {version} ({deb})")
    source = os.path.join(HERE, "go", version, "printer.go")

    def build(out):
        env = dict(os.environ, GO111MODULE="off", GOPATH="/usr/share/gocode", GOFLAGS="", GOPROXY="off",
                   GOCACHE=os.path.join(SDK_DIR, "go-cache"))
        built = run_quiet([go, "build", "-o", out, source], env=env, cwd=os.path.dirname(source))
        if built.returncode != 0:
            fail_setup(f"the Go SDK {version} program does not build: {built.stdout.strip().splitlines()[-1:]}")

    program = cached_build(f"go-{version}", [source], build)
    return lambda call, mode, endpoint: [program, call, mode, endpoint], ["fatal", "panic", "println"]


def node_program(version):
    require("/usr/bin/node", "Node.js (nodejs)")
    modules = os.path.join(SDK_DIR, "node", "node_modules")
    package = "aws-sdk" if version == "v2" else "@aws-sdk/client-s3"
    require(os.path.join(modules, package), f"the JavaScript SDK {version} ({package} under {modules})")
    script = os.path.join(HERE, "node", f"printer-{version}.js")
    return (lambda call, mode, endpoint: ["/usr/bin/node", script, call, mode, endpoint],
            ["uncaught", "console", "message"])


def sdk_program(sdk):
    if sdk == "boto3":
        require(PYTHON, "Python 3 (python3)")
        if run_quiet([PYTHON, "-c", "import boto3"]).returncode != 0:
            fail_setup("boto3 is missing (python3-boto3); run scripts/install-deps")
        script = os.path.join(HERE, "python", "printer.py")
        return lambda call, mode, endpoint: [PYTHON, script, call, mode, endpoint], ["uncaught", "print", "logging"]
    if sdk == "ruby":
        require("/usr/bin/ruby", "Ruby (ruby)")
        if run_quiet(["/usr/bin/ruby", "-e", "require 'aws-sdk-core'; require 'aws-sdk-s3'; require 'aws-sdk-kms'"]
                     ).returncode != 0:
            fail_setup("the Ruby SDK is missing (ruby-aws-sdk-core, ruby-aws-sdk-s3, ruby-aws-sdk-kms); "
                       "run scripts/install-deps")
        script = os.path.join(HERE, "ruby", "printer.rb")
        return (lambda call, mode, endpoint: ["/usr/bin/ruby", script, call, mode, endpoint],
                ["uncaught", "message", "inspect"])
    if sdk in ("go-v1", "go-v2"):
        return go_program(sdk[3:])
    if sdk in ("js-v2", "js-v3"):
        return node_program(sdk[3:])
    fail_setup(f"unknown SDK {sdk}")


# Debian packages no Ruby client for EC2 or DynamoDB.
UNAVAILABLE = {"ruby": {"ec2-run", "ddb-get"}}


def start_endpoint(state):
    proc = subprocess.Popen([PYTHON, SERVER, state], stdout=subprocess.DEVNULL)
    for _ in range(400):
        port_file = os.path.join(state, "port")
        if os.path.exists(port_file):
            return proc, f"http://127.0.0.1:{open(port_file).read().strip()}"
        time.sleep(0.025)
    proc.kill()
    fail_setup("the fake endpoint did not start")


def environment(home):
    env = {k: v for k, v in os.environ.items() if not k.startswith("AWS_") and "proxy" not in k.lower()}
    env.update(AWS_ACCESS_KEY_ID="AKIAIOSFODNN7EXAMPLE", AWS_SECRET_ACCESS_KEY="wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
               AWS_REGION="us-east-1", AWS_DEFAULT_REGION="us-east-1", AWS_EC2_METADATA_DISABLED="true",
               AWS_CONFIG_FILE=os.path.join(home, "config"), AWS_SHARED_CREDENTIALS_FILE=os.path.join(home, "creds"),
               HOME=home, NODE_PATH=os.path.join(SDK_DIR, "node", "node_modules"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), DENISCOPE_REFERENCE_URL="http://127.0.0.1:9/")
    for name in ("config", "creds"):
        open(os.path.join(home, name), "w").close()
    return env


def dig(value, *path):
    for step in path:
        if isinstance(value, list):
            value = value[step] if len(value) > step else None
        elif isinstance(value, dict):
            value = value.get(step)
        else:
            return None
    return value


def check(case, text, report):
    """The facts the text states that the report gets wrong."""
    wrong = []
    def stated(s):
        # A status code is stated only as a number of its own: "(node:17403)" states no 403.
        if s is not None and s.isdigit():
            return re.search(r"(?<!\w)" + s + r"(?!\w)", text) is not None
        return s is not None and s in text
    if not any(stated(e) for e in case["evidence"]):
        return wrong
    if report.get("failure_kind") != case["kind"]:
        wrong.append(f"kind {report.get('failure_kind')} (expected {case['kind']})")
    code = dig(report, "error", "code")
    if any(stated(c) for c in case["codes"]) and code not in case["codes"]:
        wrong.append(f"code {code} (expected {' or '.join(case['codes'])})")
    auth = dig(report, "authorization", 0) or {}
    for fact, got in (("action", auth.get("action")), ("resource", auth.get("resource")),
                      ("principal", dig(report, "identity", "arn"))):
        if stated(case.get(fact)) and got != case[fact]:
            wrong.append(f"{fact} {got} (expected {case[fact]})")
    if case.get("wording") and stated(case["wording"]) and auth.get("cause") != case["cause"]:
        wrong.append(f"cause {auth.get('cause')} (expected {case['cause']})")
    return wrong


def run_case(sdk, name, case, command, modes, work):
    state = tempfile.mkdtemp(dir=work)
    home = tempfile.mkdtemp(dir=work)
    env = environment(home)
    server = None
    try:
        if case["scenario"]:
            server, endpoint = start_endpoint(state)
            with open(os.path.join(state, "scenario"), "w") as f:
                f.write(case["scenario"] + "\n")
        else:
            endpoint = "http://127.0.0.1:9"
        results = []
        for mode in modes:
            captured = run_quiet(command(case["call"], mode, endpoint), env=env, timeout=120).stdout
            path = os.path.join(home, f"{name}-{mode}.txt")
            with open(path, "w") as f:
                f.write(captured)
            if os.environ.get("DENISCOPE_SDK_KEEP"):
                keep = os.path.join(os.environ["DENISCOPE_SDK_KEEP"], f"{sdk}-{name}-{mode}.txt")
                shutil.copyfile(path, keep)
            explained = subprocess.run([DENISCOPE, "explain", "--json", path], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True, env=env, timeout=60)
            try:
                report = json.loads(explained.stdout)
            except ValueError:
                report = {}
            results.append((mode, check(case, captured, report), captured))
        return name, results
    finally:
        if server:
            server.kill()
            server.wait()


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    sdk = argv[1]
    command, modes = sdk_program(sdk)
    failures = 0
    checked = 0
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(6) as pool:
        jobs = [pool.submit(run_case, sdk, name, case, command, modes, work) for name, case in CASES.items()
                if case["call"] not in UNAVAILABLE.get(sdk, set())]
        for job in jobs:
            name, results = job.result()
            for mode, wrong, captured in results:
                checked += 1
                if wrong:
                    failures += 1
                    print(f"FAIL: {sdk} {name} ({mode}): " + "; ".join(wrong))
                    print("  " + "\n  ".join(captured.strip().splitlines()[:40]))
    print(f"{sdk}: {checked - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
