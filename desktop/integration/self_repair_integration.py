#!/usr/bin/env python3
"""Self-repair of the real quillet-time: a client that never becomes ready is replaced by
a signed update from the feed, and an update whose signature does not hold is refused.

Each case runs a copy of the program in a folder of its own with the "broken" asset set
(a page that throws before it reports readiness), pointed by the test-only variables
QUILLET_TEST_UPDATE_ORIGIN and QUILLET_TEST_UPDATE_PUBKEY at a feed served here on
127.0.0.1. The package on offer is a small marker program: once installed and started it
prints a line and exits, so the relaunch is seen on standard error and in the program file.
The cases run side by side, because each has to wait for the watchdog.

    self_repair_integration.py <path to quillet-time> <path to quillet-sign-update>
"""
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import threading

# The harness is shared with the end-to-end test and the benchmarks.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness import expect, private_home, run, start_shell, xvfb_display  # noqa: E402

NEWER_VERSION = "99.0.0"
MARKER = b'#!/bin/sh\necho "[relaunched] $0 $*" >&2\n'
WATCHDOG_TIMEOUT = 90


class Feed:
    """A static update feed on 127.0.0.1; each case has its own origin under /<case>."""

    def __init__(self, root):
        self.root = root
        self.requests = []
        feed = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                feed.requests.append(self.path)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                      functools.partial(Handler, directory=root))
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def origin(self, case):
        return f"http://127.0.0.1:{self.server.server_address[1]}/{case}"

    def publish(self, case, package, signature):
        folder = os.path.join(self.root, case)
        os.makedirs(os.path.join(folder, "downloads"))
        with open(os.path.join(folder, "quillet-time-update"), "wb") as out:
            out.write(package)
        manifest = {"version": NEWER_VERSION, "notes": "Repairs a client that does not start",
                    "pub_date": "2026-12-15T10:00:00Z",
                    "platforms": {"linux-x86_64": {"url": self.origin(case) + "/quillet-time-update",
                                                   "signature": signature}}}
        with open(os.path.join(folder, "downloads", "updater.json"), "w") as out:
            json.dump(manifest, out)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Signer:
    def __init__(self, tool, folder):
        self.tool = tool
        self.folder = folder

    def generate(self, name):
        """Makes a key pair; returns the public key as the updater reads it."""
        done = subprocess.run([self.tool, "generate", "--public-key", os.path.join(self.folder, name + ".pub"),
                               "--secret-key", os.path.join(self.folder, name + ".key")],
                              capture_output=True, text=True, check=True)
        return done.stdout.strip()

    def sign(self, name, content):
        """The base64 signature of `content` with key `name`, as the manifest carries it."""
        path = os.path.join(self.folder, "to-sign")
        with open(path, "wb") as out:
            out.write(content)
        done = subprocess.run([self.tool, "sign", "--secret-key", os.path.join(self.folder, name + ".key"), path],
                              capture_output=True, text=True, check=True)
        os.remove(path)
        os.remove(path + ".minisig")
        return done.stdout.strip()


def install_copy(program, folder):
    os.makedirs(folder)
    copy = os.path.join(folder, "quillet-time")
    shutil.copy2(program, copy)
    return copy


def read(path):
    with open(path, "rb") as source:
        return source.read()


def check(program, tool, stack):
    home = stack.enter_context(private_home())
    display = stack.enter_context(xvfb_display())
    feed = Feed(os.path.join(home, "feed"))
    stack.callback(feed.close)
    signer = Signer(tool, home)
    trusted_key = signer.generate("trusted")
    signer.generate("other")
    original = read(program)

    # (case, package served, its signature, the failure line expected, or None to install)
    cases = [
        ("repair", MARKER, signer.sign("trusted", MARKER), None),
        ("other-key", MARKER, signer.sign("other", MARKER),
         "[self-heal] update check/install failed: the update was signed with another key"),
        ("tampered", MARKER + b"echo tampered\n", signer.sign("trusted", MARKER),
         "[self-heal] update check/install failed: the update signature does not match the downloaded file"),
    ]
    runs = {}
    for case, package, signature, _ in cases:
        feed.publish(case, package, signature)
        case_home = os.path.join(home, case)
        copy = install_copy(program, os.path.join(case_home, "app"))
        shell = start_shell(copy, display, case_home, assets="broken",
                      extra_env={"QUILLET_TEST_UPDATE_ORIGIN": feed.origin(case),
                                 "QUILLET_TEST_UPDATE_PUBKEY": trusted_key})
        stack.callback(shell.stop)
        runs[case] = (shell, copy)

    for case, package, _, failure_line in cases:
        shell, copy = runs[case]
        log = shell.log
        log.wait_for(r"^\[test\] main loaded$")
        expect(log.wait_for(r"^\[self-heal\] frontend", timeout=WATCHDOG_TIMEOUT) ==
               "[self-heal] frontend did not signal ready within 15s; attempting to recover a broken bundle via an update",
               f"{case}: the watchdog reports that the client never became ready")
        expect(log.wait_for(r"^\[self-heal\] installing", timeout=WATCHDOG_TIMEOUT) ==
               f"[self-heal] installing update {NEWER_VERSION}", f"{case}: the watchdog installs the newer version")
        if failure_line is None:
            relaunched = log.wait_for(r"^\[relaunched\]", timeout=WATCHDOG_TIMEOUT)
            expect(relaunched.strip() == f"[relaunched] {copy}",
                   f"{case}: the installed program was started in place of the old one ({relaunched!r})")
            shell.process.wait(WATCHDOG_TIMEOUT)
            expect(read(copy) == package, f"{case}: the program file now holds the update")
            expect(os.access(copy, os.X_OK), f"{case}: the program file is still executable")
        else:
            failed = log.wait_for(r"^\[self-heal\] update check/install failed", timeout=WATCHDOG_TIMEOUT)
            expect(failed.startswith(failure_line), f"{case}: the update is refused ({failed!r})")
            expect(read(copy) == original, f"{case}: the program file is byte-identical to the old one")
            expect(shell.running(), f"{case}: the shell keeps running")
            expect(not log.matching(r"^\[relaunched\]"), f"{case}: nothing was started")
        leftovers = sorted(set(os.listdir(os.path.dirname(copy))) - {"quillet-time"})
        expect(not leftovers, f"{case}: no temporary file is left beside the program ({leftovers})")
        fetched = [path for path in feed.requests if path.startswith(f"/{case}/")]
        expect(fetched == [f"/{case}/downloads/updater.json", f"/{case}/quillet-time-update"],
               f"{case}: the feed served the manifest, then the package, once each ({fetched})")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, tool = (os.path.abspath(path) for path in sys.argv[1:])
    return run(lambda stack: check(program, tool, stack))


if __name__ == "__main__":
    sys.exit(main())
