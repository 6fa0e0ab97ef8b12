#!/usr/bin/env python3
"""The real quillet-time runs its two windows ("main" and "popover") in one web process,
and starts another when that one ends.

A web process per window would add its start-up time and its memory to every launch.
The test counts the WebKit web processes among the shell's descendants once both pages
are ready. Then it ends that process, as a crash or the system would: both pages must
load again in a new one, since the shell would otherwise show two blank windows.

    web_process_integration.py <path to quillet-time>
"""
import os
import signal
import sys

# The harness is shared with the end-to-end test and the benchmarks.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness import (expect, private_home, run_with_program, start_shell, wait_until, web_processes,  # noqa: E402
                     xvfb_display)


def check(program, stack):
    home = stack.enter_context(private_home())
    display = stack.enter_context(xvfb_display())
    shell = start_shell(program, display, home)
    stack.callback(shell.stop)
    shell.wait_until_ready()
    found = web_processes(shell.process.pid)
    expect(len(found) == 1, f"both windows share one web process (found {len(found)})")

    mark = shell.log.mark()
    os.kill(found[0], signal.SIGKILL)
    wait_until("both pages to load and become ready again once their web process has ended",
               lambda: all(shell.log.matching(rf"^\[test\] {window} ready$", start=mark)
                           for window in ("main", "popover")),
               announce=True)
    again = web_processes(shell.process.pid)
    expect(again and found[0] not in again, f"the pages run in a new web process ({again})")
    expect(shell.running(), "the shell keeps running")


if __name__ == "__main__":
    sys.exit(run_with_program(check, __doc__))
