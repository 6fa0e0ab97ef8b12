#!/usr/bin/env python3
"""A launch of the real quillet-time that can neither become the primary instance nor
hand over to it ends with an error and opens no window.

The test plays a primary that is stuck: it holds the lock a primary holds and listens on
the hand-over socket, but closes every connection without answering.

    single_instance_integration.py <path to quillet-time>
"""
import fcntl
import os
import socket
import sys
import threading

# The harness is shared with the end-to-end test and the benchmarks.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from harness import start_shell, expect, private_home, run_with_program, visible_windows, xvfb_display  # noqa: E402

IDENTIFIER = "com.quillet.time"


def stuck_primary(runtime_dir, stack):
    lock = open(os.path.join(runtime_dir, IDENTIFIER + ".lock"), "w")
    stack.callback(lock.close)
    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(os.path.join(runtime_dir, IDENTIFIER + ".sock"))
    listener.listen(16)

    def refuse_all():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            connection.close()

    thread = threading.Thread(target=refuse_all, daemon=True)
    thread.start()

    def stop():
        listener.shutdown(socket.SHUT_RDWR)
        listener.close()
        thread.join()

    stack.callback(stop)


def check(program, stack):
    home = stack.enter_context(private_home())
    display = stack.enter_context(xvfb_display())
    stuck_primary(home, stack)
    shell = start_shell(program, display, home)
    stack.callback(shell.stop)
    line = shell.log.wait_for(r"failed to run the application: \[single-instance\]")
    expect("did not accept the launch" in line, "the launch names the refused hand-over: " + line)
    status = shell.process.wait(60)
    expect(status == 1, f"the launch ends with status 1 (got {status})")
    expect(shell.log.matching(r"^\[test\] ") == [], "no page of the launch loaded")
    expect(visible_windows(shell.env) == [], "no window is visible")


if __name__ == "__main__":
    sys.exit(run_with_program(check, __doc__))
