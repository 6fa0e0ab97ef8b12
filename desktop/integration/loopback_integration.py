#!/usr/bin/env python3
"""The sign-in loopback listener of the real quillet-time, reached with curl.

The page calls `start_loopback` and reports the port; a browser's callback request gets
the closing page, the page receives "native-auth-callback" with the code exactly as it
appeared in the request target, and the listener is closed after that one answer.

    loopback_integration.py <path to quillet-time>
"""
import os
import subprocess
import sys

# The harness is shared with the end-to-end test and the benchmarks.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness import Failure, expect, ready_shell, run_with_program  # noqa: E402

CLOSING_PAGE = "<html><body>You can close this window and return to Quillet Time.</body></html>"


def curl(url):
    return subprocess.run(["curl", "-s", "-i", "--max-time", "30", url], capture_output=True, timeout=60)


def check(program, stack):
    shell = ready_shell(program, stack)
    log = shell.log

    ports = [shell.invoke("start_loopback") for _ in range(2)]
    if not all(port.isdigit() and 0 < int(port) < 65536 for port in ports):
        raise Failure(f"start_loopback did not resolve with ports: {ports}")
    expect(ports[0] != ports[1], f"two start_loopback calls listen on two ports {ports}")

    before = log.mark()
    answer = curl(f"http://127.0.0.1:{ports[0]}/?code=x%2By&state=s")
    expect(answer.returncode == 0, f"the callback request is answered (curl status {answer.returncode})")
    head, _, body = answer.stdout.decode("utf-8").partition("\r\n\r\n")
    lines = head.split("\r\n")
    expect(lines[0] == "HTTP/1.1 200 OK", f"the answer's status line is 200 OK ({lines[0]!r})")
    expect("content-type: text/html" in (line.lower() for line in lines[1:]), f"the answer is text/html ({lines[1:]})")
    expect(body == CLOSING_PAGE, f"the answer's body is the closing page ({body!r})")
    for window in ("main", "popover"):
        # The loopback listener forwards the code as it appeared in the request target.
        expect(log.wait_for(rf"^\[test\] {window} auth-callback", start=before) ==
               f'[test] {window} auth-callback {{"code":"x%2By","error":null}}',
               f"{window}: the callback arrives as native-auth-callback with the code as sent")

    again = curl(f"http://127.0.0.1:{ports[0]}/?code=second")
    expect(again.returncode == 7, f"a second request to that port is refused (curl status {again.returncode})")

    # The other listener is still waiting, and answers an error callback on its own.
    before = log.mark()
    other = curl(f"http://127.0.0.1:{ports[1]}/callback?error=access_denied")
    expect(other.stdout.decode("utf-8").endswith(CLOSING_PAGE), "the second listener answers its own request")
    expect(log.wait_for(r"^\[test\] main auth-callback", start=before) ==
           '[test] main auth-callback {"code":null,"error":"access_denied"}',
           "main: the second listener's error callback arrives")
    expect(len(log.matching(r"^\[test\] main auth-callback")) == 2, "each listener raised exactly one event")
    expect(shell.running(), "the shell keeps running")


if __name__ == "__main__":
    sys.exit(run_with_program(check, __doc__))
