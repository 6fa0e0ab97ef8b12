#!/usr/bin/env python3
"""Integration test of the real quillet-time executable under a private Xvfb display.

Starts the shell with the integration asset set (a build with QUILLET_TEST_HOOKS=ON),
reads what the page reports on standard error, then launches the program a second time
with a sign-in deep link and checks that it exits at once, that the first instance's page
receives "native-auth-callback", and that the popover becomes visible.

    shell_integration.py <path to quillet-time>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TIMEOUT = 60


class Failure(Exception):
    pass


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        pass_fds=(write_end,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_end)
    with os.fdopen(read_end) as reader:
        number = reader.readline().strip()
    if not number:
        server.kill()
        raise Failure("Xvfb did not report a display")
    return server, ":" + number


class LineCollector:
    """Collects a process's standard error lines on a thread."""

    def __init__(self, stream):
        self.lines = []
        self.condition = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.condition:
                self.lines.append(line)
                self.condition.notify_all()

    def wait_for(self, pattern, timeout=TIMEOUT):
        expression = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.condition:
            while True:
                for line in self.lines:
                    if expression.search(line):
                        return line
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise Failure(f"no line matching {pattern!r}; got:\n" + "\n".join(self.lines))
                self.condition.wait(remaining)


def visible_windows(env, name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env,
                           capture_output=True, text=True)
    return [line for line in found.stdout.split() if line]


def expect(condition, message):
    if not condition:
        raise Failure(message)
    print("ok -", message)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    runtime = tempfile.mkdtemp(prefix="quillet-it-")
    os.chmod(runtime, 0o700)
    server, display = start_xvfb()
    first = None
    try:
        env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime, QUILLET_TEST_ASSETS="integration",
                   HOME=runtime, XDG_CONFIG_HOME=os.path.join(runtime, "config"), NO_AT_BRIDGE="1",
                   GDK_BACKEND="x11")
        env.pop("WAYLAND_DISPLAY", None)
        first = subprocess.Popen(["dbus-run-session", "--", program], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        log = LineCollector(first.stderr)

        for window in ("main", "popover"):
            log.wait_for(rf"^\[test\] {window} ready$")
            expect(log.wait_for(rf"^\[test\] {window} secure-context") == f"[test] {window} secure-context true subtle true",
                   f"{window}: the page is a secure context with crypto.subtle")
            expect(log.wait_for(rf"^\[test\] {window} theme-script") == f"[test] {window} theme-script true",
                   f"{window}: the page's own inline script ran under the policy")
            expect(log.wait_for(rf"^\[test\] {window} injected-script") == f"[test] {window} injected-script false",
                   f"{window}: an injected inline script was blocked")
            expect(log.wait_for(rf"^\[test\] {window} frozen") == f"[test] {window} frozen true platform linux",
                   f"{window}: the native object is frozen and says linux")
            expect(log.wait_for(rf"^\[test\] {window} round-trip") ==
                   f'[test] {window} round-trip {{"recording":true,"label":"Write report","elapsed_seconds":0,"recents":[]}}',
                   f"{window}: a command round trip returns the timer state")
            expect(log.wait_for(rf"^\[test\] {window} unknown-command") ==
                   f"[test] {window} unknown-command unknown command take_pending_native_events",
                   f"{window}: an unknown command is rejected with its text")
            expect(log.wait_for(rf"^\[test\] {window} event") == f'[test] {window} event {{"ok":"yes \u2028 </script>"}}',
                   f"{window}: an event reaches the page with its payload intact")

        expect(not visible_windows(env, "Quillet Time"), "no window is visible after start")

        started = time.monotonic()
        second = subprocess.run([program, "quillettime://auth?code=a%2Bb&state=x"], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=TIMEOUT)
        elapsed = time.monotonic() - started
        expect(second.returncode == 0, f"the second launch exits with status 0 (got {second.returncode})")
        expect(elapsed < 10, f"the second launch exits at once ({elapsed:.2f} s)")

        for window in ("main", "popover"):
            expect(log.wait_for(rf"^\[test\] {window} auth-callback") ==
                   f'[test] {window} auth-callback {{"code":"a+b","error":null}}',
                   f"{window}: the deep link arrives as native-auth-callback")

        deadline = time.monotonic() + TIMEOUT
        shown = []
        while time.monotonic() < deadline and not shown:
            shown = visible_windows(env, "Quillet Time")
            time.sleep(0.1)
        expect(len(shown) == 1, f"exactly the popover became visible (windows: {shown})")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", shown[0]], env=env, capture_output=True, text=True).stdout
        expect("380x560" in geometry, f"the visible window is the 380 x 560 popover ({geometry.strip()!r})")
        expect(first.poll() is None, "the first instance keeps running")
        return 0
    except Failure as failure:
        print("FAILED -", failure, file=sys.stderr)
        return 1
    finally:
        if first and first.poll() is None:
            first.terminate()
            try:
                first.wait(10)
            except subprocess.TimeoutExpired:
                first.kill()
        server.terminate()
        server.wait()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
