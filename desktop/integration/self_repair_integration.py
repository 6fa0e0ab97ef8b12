#!/usr/bin/env python3
"""Self-repair of the real quillet-time: a client that never becomes ready is replaced by
a signed update from the feed; an update whose signature does not hold, that is signed as
an older release or that is not an x86-64 executable is refused; an installed update that
never becomes ready is rolled back at the next start; and a build whose update key cannot
be read does not start.

Each case runs a copy of the program in a folder of its own with the "broken" asset set
(a page that throws before it reports readiness), pointed by the test-only variables
QUILLET_TEST_UPDATE_ORIGIN and QUILLET_TEST_UPDATE_PUBKEY at a feed served here on
127.0.0.1. The package on offer is a small marker program: once installed and started it
prints a line and exits, so the relaunch is seen on standard error and in the program file.
The cases run side by side, because each has to wait for the watchdog.

    self_repair_integration.py <quillet-time> <quillet-sign-update> <relaunch marker program>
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
from harness import expect, private_home, run, start_shell, wait_until, xvfb_display  # noqa: E402

NEWER_VERSION = "99.0.0"
OLDER_VERSION = "0.1.0"
TARGET = "linux-x86_64"
SCRIPT = b'#!/bin/sh\necho "[relaunched] $0 $*" >&2\n'
WATCHDOG_TIMEOUT = 90
JOURNAL = {".quillet-time.previous", ".quillet-time.pending"}


class Feed:
    """A static update feed on 127.0.0.1; each case has its own origin under /<case>."""

    def __init__(self, root):
        self.root = root
        self.requests = []
        # Cases whose manifest is served once, then withdrawn.
        self.once = set()
        feed = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                feed.requests.append(self.path)

            def do_GET(self):
                super().do_GET()
                case = self.path.split("/")[1]
                if case in feed.once and self.path == f"/{case}/downloads/updater.json":
                    feed.withdraw(case)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                      functools.partial(Handler, directory=root))
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def origin(self, case):
        return f"http://127.0.0.1:{self.server.server_address[1]}/{case}"

    def withdraw(self, case):
        """The feed stops offering anything to `case`."""
        self.once.discard(case)
        os.remove(os.path.join(self.root, case, "downloads", "updater.json"))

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

    def sign(self, name, content, version=NEWER_VERSION):
        """The base64 signature of `content` as release `version` with key `name`, as the manifest carries it."""
        path = os.path.join(self.folder, "to-sign")
        with open(path, "wb") as out:
            out.write(content)
        done = subprocess.run([self.tool, "sign", "--secret-key", os.path.join(self.folder, name + ".key"),
                               "--version", version, "--target", TARGET, path],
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


def processes_running(path):
    """The ids of processes whose program file is `path`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == path:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def check_bad_key(program, display, home):
    """A build whose update key cannot be read stops at start with a message."""
    case_home = os.path.join(home, "bad-key")
    copy = install_copy(program, os.path.join(case_home, "app"))
    shell = start_shell(copy, display, case_home, assets="broken",
                        extra_env={"QUILLET_TEST_UPDATE_PUBKEY": "bm90IGEga2V5Cg=="})
    try:
        line = shell.log.wait_for(r"^failed to run the application")
        expect(line.startswith("failed to run the application: the built-in update public key is not valid: "),
               f"bad-key: the start is refused with the reason ({line!r})")
        expect(shell.process.wait(WATCHDOG_TIMEOUT) != 0, "bad-key: the program exits with a failure status")
        expect(not shell.log.matching(r"^\[test\] main loaded$"), "bad-key: no window was loaded")
    finally:
        shell.stop()


def check_rollback(program, display, home, feed, signer, stack):
    """An update that never reports ready is replaced by the program it replaced at the next start."""
    case = "rollback"
    original = read(program)
    # The same program with bytes after its end: it runs, and it tells itself apart.
    update = original + b"\0rollback test update\n"
    feed.publish(case, update, signer.sign("trusted", update))
    # Offered once: the update itself, broken too, must not install itself again.
    feed.once.add(case)
    case_home = os.path.join(home, case)
    copy = install_copy(program, os.path.join(case_home, "app"))
    env = {"QUILLET_TEST_UPDATE_ORIGIN": feed.origin(case), "QUILLET_TEST_UPDATE_PUBKEY": signer.trusted_key}
    first = start_shell(copy, display, case_home, assets="broken", extra_env=env)
    stack.callback(first.stop)
    return case, copy, original, update, first, env


def finish_rollback(rollback, display, feed, stack):
    case, copy, original, update, first, env = rollback
    log = first.log
    expect(log.wait_for(r"^\[self-heal\] installing", timeout=WATCHDOG_TIMEOUT) ==
           f"[self-heal] installing update {NEWER_VERSION}", f"{case}: the watchdog installs the update")
    # The update starts in place of the old program, in the same process, and announces
    # its driver socket before it opens a window; only a page loaded after that is the
    # update's. On a loaded machine the old program's page can still load while the update
    # is being written, so a "loaded" line after the install line is no sign of the update.
    update_started_at = log.wait_past(r"^\[test-driver\] listening", timeout=WATCHDOG_TIMEOUT,
                                      start=log.wait_past(r"^\[self-heal\] installing"))
    # Broken too, the update never becomes ready.
    log.wait_for(r"^\[test\] main loaded$", timeout=WATCHDOG_TIMEOUT, start=update_started_at)
    expect(read(copy) == update, f"{case}: the update replaced the program")
    for pid in processes_running(copy):
        os.kill(pid, 15)
    wait_until(f"{case}: the update has ended", lambda: not processes_running(copy))
    first.stop()

    again = start_shell(copy, display, os.path.dirname(os.path.dirname(copy)), assets="broken", extra_env=env)
    stack.callback(again.stop)
    line = again.log.wait_for(r"^\[updater\]")
    expect(line == "[updater] the installed update never reported ready; starting the previous version",
           f"{case}: the next start rolls the update back ({line!r})")
    # That start restarts before it opens a window, so the page that loads is the previous program's.
    again.log.wait_for(r"^\[test\] main loaded$")
    expect(read(copy) == original, f"{case}: the program file holds the previous program again")
    expect(os.access(copy, os.X_OK), f"{case}: the program file is still executable")
    leftovers = sorted(set(os.listdir(os.path.dirname(copy))) - {"quillet-time"})
    expect(not leftovers, f"{case}: the rollback leaves nothing beside the program ({leftovers})")
    again.stop()


def check(program, tool, marker_program, stack):
    home = stack.enter_context(private_home())
    display = stack.enter_context(xvfb_display())
    feed = Feed(os.path.join(home, "feed"))
    stack.callback(feed.close)
    signer = Signer(tool, home)
    trusted_key = signer.generate("trusted")
    signer.trusted_key = trusted_key
    signer.generate("other")
    original = read(program)
    marker = read(marker_program)

    check_bad_key(program, display, home)

    # (case, package served, its signature, the failure line expected, or None to install)
    cases = [
        ("repair", marker, signer.sign("trusted", marker), None),
        ("other-key", marker, signer.sign("other", marker),
         "[self-heal] update check/install failed: the update was signed with another key"),
        ("tampered", marker + b"tampered", signer.sign("trusted", marker),
         "[self-heal] update check/install failed: the update signature does not match the downloaded file"),
        ("older", marker, signer.sign("trusted", marker, version=OLDER_VERSION),
         f"[self-heal] update check/install failed: the signed update is version {OLDER_VERSION}, "
         "which is not newer than the running version"),
        ("script", SCRIPT, signer.sign("trusted", SCRIPT),
         "[self-heal] update check/install failed: the update package is not an ELF executable"),
    ]
    rollback = check_rollback(program, display, home, feed, signer, stack)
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
        if failure_line is not None:
            # (A repaired copy may be replaced before a loaded machine has shown its page.)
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
            # The update never ran the shell's start, so the old program is still kept.
            expect(read(os.path.join(os.path.dirname(copy), ".quillet-time.previous")) == original,
                   f"{case}: the replaced program is kept for a rollback")
        else:
            failed = log.wait_for(r"^\[self-heal\] update check/install failed", timeout=WATCHDOG_TIMEOUT)
            expect(failed.startswith(failure_line), f"{case}: the update is refused ({failed!r})")
            expect(read(copy) == original, f"{case}: the program file is byte-identical to the old one")
            expect(shell.running(), f"{case}: the shell keeps running")
            expect(not log.matching(r"^\[relaunched\]"), f"{case}: nothing was started")
        leftovers = set(os.listdir(os.path.dirname(copy))) - {"quillet-time"}
        expected = JOURNAL if failure_line is None else set()
        expect(leftovers == expected, f"{case}: beside the program only {sorted(expected)} ({sorted(leftovers)})")
        fetched = [path for path in feed.requests if path.startswith(f"/{case}/")]
        if case in ("older",):
            expect(fetched == [f"/{case}/downloads/updater.json"],
                   f"{case}: the package signed as another release was not downloaded ({fetched})")
        else:
            expect(fetched == [f"/{case}/downloads/updater.json", f"/{case}/quillet-time-update"],
                   f"{case}: the feed served the manifest, then the package, once each ({fetched})")

    finish_rollback(rollback, display, feed, stack)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    program, tool, marker_program = (os.path.abspath(path) for path in sys.argv[1:])
    return run(lambda stack: check(program, tool, marker_program, stack))


if __name__ == "__main__":
    sys.exit(main())
