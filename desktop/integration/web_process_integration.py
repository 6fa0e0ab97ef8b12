#!/usr/bin/env python3
"""The real quillet-time runs its two windows ("main" and "popover") in one web process.

A web process per window would add its start-up time and its memory to every launch.
The test counts the WebKit web processes among the shell's descendants once both pages
are ready.

    web_process_integration.py <path to quillet-time>
"""
import os
import sys

# The harness is shared with the end-to-end test and the benchmarks.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness import start_shell, expect, private_home, run_with_program, xvfb_display  # noqa: E402


def children_by_parent():
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue  # ended meanwhile
        # The name is in parentheses and may hold spaces; the parent follows the state.
        name = text[text.index("(") + 1:text.rindex(")")]
        parent = int(text[text.rindex(")") + 2:].split()[1])
        found.setdefault(parent, []).append((int(entry), name))
    return found


def descendants(pid):
    tree = children_by_parent()
    out, waiting = [], [pid]
    while waiting:
        for child, name in tree.get(waiting.pop(), []):
            out.append(name)
            waiting.append(child)
    return out


def check(program, stack):
    home = stack.enter_context(private_home())
    display = stack.enter_context(xvfb_display())
    shell = start_shell(program, display, home)
    stack.callback(shell.stop)
    shell.wait_until_ready()
    # The kernel keeps the first 15 bytes of a process name: "WebKitWebProces".
    web_processes = [name for name in descendants(shell.process.pid) if name.startswith("WebKitWebProces")]
    expect(len(web_processes) == 1, f"both windows share one web process (found {len(web_processes)})")
    expect(shell.running(), "the shell keeps running")


if __name__ == "__main__":
    sys.exit(run_with_program(check, __doc__))
