#!/usr/bin/env python3
"""The global shortcut of the real quillet-time, pressed through the X server (XTest).

The default "CommandOrControl+Shift+T" shows and then hides the popover. The page then
moves the shortcut to another accelerator with `set_global_shortcut`: the new one toggles
the popover and the old one no longer does. Refused accelerators (one that does not
parse, one another X client already grabbed) are rejected with their texts and the
shortcut in use stays in use.

    shortcut_integration.py <path to quillet-time>
"""
import ctypes
import os
import subprocess
import sys
import time

# The harness is shared with the end-to-end test and the benchmarks.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness import Failure, expect, popover_visible, ready_shell, run_with_program, wait_until  # noqa: E402

# Long enough for a keystroke to reach the shell and toggle the popover on a loaded
# machine; used only to show that a keystroke does nothing.
SETTLE_SECONDS = 1.5


class OtherClientGrab:
    """Another X client holding a passive grab of Ctrl+Alt+<key> on the root window."""

    CONTROL_MASK = 1 << 2
    MOD1_MASK = 1 << 3  # Alt

    def __init__(self, display, key):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_int, ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.connection = x.XOpenDisplay(display.encode())
        if not self.connection:
            raise Failure(f"cannot open {display} for the competing client")
        code = x.XKeysymToKeycode(self.connection, x.XStringToKeysym(key.encode()))
        x.XGrabKey(self.connection, code, self.CONTROL_MASK | self.MOD1_MASK, x.XDefaultRootWindow(self.connection),
                   1, 1, 1)
        x.XSync(self.connection, 0)

    def close(self):
        self.x.XCloseDisplay(self.connection)


def press(env, keys):
    subprocess.run(["xdotool", "key", keys], env=env, check=True)


def toggles(env, keys, name):
    """Presses `keys` twice: the popover shows, then hides."""
    press(env, keys)
    wait_until(f"{name} shows the popover", lambda: popover_visible(env), announce=True)
    press(env, keys)
    wait_until(f"{name} hides it again", lambda: not popover_visible(env), announce=True)


def does_nothing(env, keys, name):
    press(env, keys)
    settle_end = time.monotonic() + SETTLE_SECONDS
    while time.monotonic() < settle_end:
        if popover_visible(env):
            raise Failure(f"{name} still toggles the popover")
        time.sleep(0.05)
    print("ok -", f"{name} no longer toggles the popover", flush=True)


def check(program, stack):
    shell = ready_shell(program, stack)
    env = shell.env

    expect(not popover_visible(env), "the popover is hidden at start")
    toggles(env, "ctrl+shift+t", "the default shortcut Ctrl+Shift+T")

    expect(shell.invoke("set_global_shortcut", {"shortcut": "Alt+Shift+Y"}) == "null",
           "set_global_shortcut moves the shortcut to Alt+Shift+Y")
    toggles(env, "alt+shift+y", "the new shortcut Alt+Shift+Y")
    does_nothing(env, "ctrl+shift+t", "the old shortcut Ctrl+Shift+T")

    taken = OtherClientGrab(env["DISPLAY"], "k")
    stack.callback(taken.close)
    refused = [
        # (accelerator, what the rejection says)
        ("Ctrl+Alt+K", "rejected the shortcut is already in use by another application"),
        ("Ctrl+", 'rejected shortcut "Ctrl+" has no key after the last "+"'),
    ]
    for accelerator, rejection in refused:
        answer = shell.invoke("set_global_shortcut", {"shortcut": accelerator})
        expect(answer == rejection, f"set_global_shortcut({accelerator!r}) is rejected: {answer!r}")
        toggles(env, "alt+shift+y", f"after refusing {accelerator!r} the shortcut in use, Alt+Shift+Y,")
    expect(shell.running(), "the shell keeps running")


if __name__ == "__main__":
    sys.exit(run_with_program(check, __doc__))
