#!/usr/bin/env python3
"""The tray of the real quillet-time on an XEmbed tray host (trayer).

The private session bus has no StatusNotifierWatcher, so the shell falls back to the
XEmbed tray icon. The test clicks that icon with xdotool: a single click shows the
popover once the click debounce has passed, placed under the icon on its first reveal; a
double click emits "tray-resume-latest" to the page once, hides the popover and does not
toggle it.

    tray_integration.py <path to quillet-time>
"""
import os
import re
import subprocess
import sys
import time

# The harness is shared with the end-to-end test and the benchmarks.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness import (Failure, base_environment, double_click, expect, popover_visible, private_home,  # noqa: E402
                     run_with_program, start_shell, stop_process, wait_until, xvfb_display)

# Longer than the double-click window (400 ms) with room for a loaded machine: a click
# task that should have been cancelled would have toggled the popover by then.
SETTLE_SECONDS = 1.5


def start_tray_host(display, home, align="center"):
    env = base_environment(display, home)
    errors = open(os.path.join(home, "trayer.log"), "wb")
    host = subprocess.Popen(["trayer", "--edge", "top", "--align", align, "--widthtype", "request",
                             "--height", "32", "--SetDockType", "true", "--expand", "false"],
                            env=env, stdout=subprocess.DEVNULL, stderr=errors)
    errors.close()
    return host, env


def search(env, *criteria):
    found = subprocess.run(["xdotool", "search", *criteria], env=env, capture_output=True, text=True)
    return [line for line in found.stdout.split() if line]


def docked_icon(env, host, home):
    """The shell's tray icon window, once it is embedded in the tray host's panel."""
    if host.poll() is not None:
        with open(os.path.join(home, "trayer.log"), errors="replace") as log:
            raise Failure(f"the tray host exited with status {host.returncode}: {log.read()}")
    for panel in search(env, "--name", "^panel$"):
        tree = subprocess.run(["xwininfo", "-tree", "-id", panel], env=env, capture_output=True, text=True).stdout
        # GtkStatusIcon names its embedded window after the icon's title, the icon id "main".
        for window in search(env, "--name", "^main$"):
            if re.search(rf"\b{hex(int(window))}\b", tree):
                return window
    return None


def geometry(env, window):
    text = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True,
                          text=True).stdout
    values = dict(line.split("=", 1) for line in text.split())
    return {name: int(values[name]) for name in ("X", "Y", "WIDTH", "HEIGHT")}


def popover_window(env):
    for window in search(env, "--onlyvisible", "--name", "^Quillet Time$"):
        if geometry(env, window)["WIDTH"] == 380:
            return window
    return None


def check(program, stack):
    home = stack.enter_context(private_home())
    display = stack.enter_context(xvfb_display())
    host, env = start_tray_host(display, home)
    stack.callback(stop_process, host)

    shell = start_shell(program, display, home)
    stack.callback(shell.stop)
    shell.wait_until_ready()
    log = shell.log

    icon = wait_until("the shell's icon docks in the XEmbed tray host", lambda: docked_icon(env, host, home), announce=True)
    expect(not popover_visible(env), "the popover is hidden before any click")

    # A single click: the popover appears once the debounce has passed.
    icon_box = geometry(env, icon)
    subprocess.run(["xdotool", "mousemove", "--window", icon, str(icon_box["WIDTH"] // 2), str(icon_box["HEIGHT"] // 2),
                    "click", "1"], env=env, check=True)
    popover = wait_until("a single click on the tray icon shows the popover", lambda: popover_window(env), announce=True)
    placed = geometry(env, popover)
    icon_centre = icon_box["X"] + icon_box["WIDTH"] // 2
    expect(abs(placed["X"] + placed["WIDTH"] // 2 - icon_centre) <= 1 and placed["Y"] == icon_box["Y"] + icon_box["HEIGHT"],
           f"on its first reveal the popover is centred under the icon (popover {placed}, icon {icon_box})")
    expect(not log.matching(r"^\[test\] \w+ tray-resume-latest"), "a single click resumes nothing")

    # A double click: one "tray-resume-latest" to every page, and the popover is hidden.
    before = log.mark()
    double_click(env)
    for window in ("main", "popover"):
        expect(log.wait_for(rf"^\[test\] {window} tray-resume-latest", start=before) ==
               f"[test] {window} tray-resume-latest null", f"{window}: a double click emits tray-resume-latest (null)")
    wait_until("the double click hides the popover", lambda: not popover_visible(env), announce=True)

    # Neither click of the double click may toggle the popover afterwards.
    settle_end = time.monotonic() + SETTLE_SECONDS
    while time.monotonic() < settle_end:
        if popover_visible(env):
            raise Failure("the popover reappeared after a double click: a click of it toggled the popover")
        time.sleep(0.05)
    resumed = log.matching(r"^\[test\] main tray-resume-latest", start=before)
    expect(len(resumed) == 1, f"the double click resumed exactly once (got {len(resumed)})")
    expect(not popover_visible(env), "the popover stays hidden after the double click")

    # A later single click still toggles as before.
    subprocess.run(["xdotool", "click", "1"], env=env, check=True)
    wait_until("a later single click shows the popover again", lambda: popover_visible(env), announce=True)
    expect(shell.running(), "the shell keeps running")


if __name__ == "__main__":
    sys.exit(run_with_program(check, __doc__))
