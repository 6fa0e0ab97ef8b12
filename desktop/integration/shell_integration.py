#!/usr/bin/env python3
"""Integration test of the real quillet-time executable under a private Xvfb display.

Starts the shell with the integration asset set (a build with QUILLET_TEST_HOOKS=ON),
reads what the page reports on standard error, then launches the program a second time
with a sign-in deep link and checks that it exits at once, that the first instance's page
receives "native-auth-callback", and that the popover becomes visible.

    shell_integration.py <path to quillet-time>
"""
import os
import subprocess
import sys
import time

# The harness is shared with the end-to-end test and the benchmarks.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness import WAIT, expect, private_home, run_with_program, start_shell, visible_windows, xvfb_display  # noqa: E402


def check(program, stack):
    home = stack.enter_context(private_home())
    display = stack.enter_context(xvfb_display())
    first = start_shell(program, display, home)
    stack.callback(first.stop)
    log = first.log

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

    env = first.env
    expect(not visible_windows(env), "no window is visible after start")

    started = time.monotonic()
    second = subprocess.run([program, "quillettime://auth?code=a%2Bb&state=x"], env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=WAIT)
    elapsed = time.monotonic() - started
    expect(second.returncode == 0, f"the second launch exits with status 0 (got {second.returncode})")
    expect(elapsed < 10, f"the second launch exits at once ({elapsed:.2f} s)")

    for window in ("main", "popover"):
        expect(log.wait_for(rf"^\[test\] {window} auth-callback") ==
               f'[test] {window} auth-callback {{"code":"a+b","error":null}}',
               f"{window}: the deep link arrives as native-auth-callback")

    deadline = time.monotonic() + WAIT
    shown = []
    while time.monotonic() < deadline and not shown:
        shown = visible_windows(env)
        time.sleep(0.1)
    expect(len(shown) == 1, f"exactly the popover became visible (windows: {shown})")
    geometry = subprocess.run(["xdotool", "getwindowgeometry", shown[0]], env=env, capture_output=True, text=True).stdout
    expect("380x560" in geometry, f"the visible window is the 380 x 560 popover ({geometry.strip()!r})")
    expect(first.running(), "the first instance keeps running")


if __name__ == "__main__":
    sys.exit(run_with_program(check, __doc__))
