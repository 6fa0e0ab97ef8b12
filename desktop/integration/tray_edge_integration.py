#!/usr/bin/env python3
"""The popover of the real quillet-time stays on screen when the tray icon sits at the
screen's right edge, in an XEmbed tray host (trayer) at the top right.

Centred on an icon that close to the edge, the 380-pixel popover would hang off the
screen; it is moved the least needed to lie inside the monitor's work area: its right
edge on the screen's, still below the icon.

    tray_edge_integration.py <path to quillet-time>
"""
import os
import subprocess
import sys

# The harness is shared with the end-to-end test and the benchmarks.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness import start_shell, expect, private_home, run_with_program, stop_process, wait_until, xvfb_display  # noqa: E402
from tray_integration import docked_icon, geometry, popover_window, start_tray_host  # noqa: E402

# The screen harness.xvfb_display starts.
SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080


def check(program, stack):
    home = stack.enter_context(private_home())
    display = stack.enter_context(xvfb_display())
    host, env = start_tray_host(display, home, align="right")
    stack.callback(stop_process, host)

    shell = start_shell(program, display, home)
    stack.callback(shell.stop)
    shell.wait_until_ready()

    icon = wait_until("the shell's icon docks in the tray host at the top right", lambda: docked_icon(env, host, home))
    icon_box = geometry(env, icon)
    icon_centre = icon_box["X"] + icon_box["WIDTH"] // 2
    expect(icon_centre + 380 // 2 > SCREEN_WIDTH,
           f"the icon is close enough to the right edge that a centred popover would not fit (icon {icon_box})")

    subprocess.run(["xdotool", "mousemove", "--window", icon, str(icon_box["WIDTH"] // 2), str(icon_box["HEIGHT"] // 2),
                    "click", "1"], env=env, check=True)
    popover = wait_until("a click on the tray icon shows the popover", lambda: popover_window(env))
    placed = geometry(env, popover)
    expect(placed["X"] >= 0 and placed["Y"] >= 0 and placed["X"] + placed["WIDTH"] <= SCREEN_WIDTH
           and placed["Y"] + placed["HEIGHT"] <= SCREEN_HEIGHT,
           f"the whole popover is on the screen (popover {placed})")
    expect(placed["X"] + placed["WIDTH"] == SCREEN_WIDTH,
           f"it is moved left only as far as needed: its right edge is the screen's (popover {placed})")
    expect(placed["Y"] == icon_box["Y"] + icon_box["HEIGHT"],
           f"it stays right below the icon (popover {placed}, icon {icon_box})")


if __name__ == "__main__":
    sys.exit(run_with_program(check, __doc__))
