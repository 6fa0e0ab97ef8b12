#!/usr/bin/env python3
"""The private sessions the tests run in work and leave nothing behind.

with_session.sh runs a program with the X server, session bus or keyring it asks for, and
removes the bus socket, the home and the runtime folder, and stops the servers, whether
the program succeeds, fails or the wrapper is stopped by a signal. The harness's
SessionBus keeps its socket in a folder of its own and removes it on close.

    session_test.py
"""
import json
import os
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import Failure, SessionBus, base_environment, expect, run, wait_until  # noqa: E402

WRAPPER = os.path.join(HERE, "with_session.sh")
BUS_OPTIONS = {"--session-bus", "--secret-service"}

# Reports what the wrapper gave it, then ends with the status given (or waits to be
# stopped when it is negative).
PROGRAM = r"""
import json, os, subprocess, sys, time
report, status = sys.argv[1], int(sys.argv[2])
address = os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")
secrets = None
if address:
    answer = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                             "string:org.freedesktop.secrets"], capture_output=True, text=True)
    secrets = answer.stdout.split() == ["boolean", "true"]
def stat(pid):
    with open(f"/proc/{pid}/stat") as source:
        text = source.read()
    return text[text.index("(") + 1:text.rindex(")")], text[text.rindex(")") + 2:].split()
servers = []
for entry in os.listdir("/proc"):
    try:
        name, fields = stat(entry) if entry.isdigit() else (None, None)
    except FileNotFoundError:
        continue
    # The wrapper's other children; a process is known by its pid and start time.
    if fields and int(fields[1]) == os.getppid() and int(entry) != os.getpid():
        servers.append([name, int(entry), fields[19]])
found = {"pid": os.getpid(), "home": os.environ["HOME"], "runtime": os.environ["XDG_RUNTIME_DIR"],
         "bus": address, "display": os.environ.get("DISPLAY", ""), "secrets": secrets, "servers": sorted(servers)}
with open(report + ".tmp", "w") as out:
    json.dump(found, out)
os.replace(report + ".tmp", report)
if status < 0:
    time.sleep(600)
sys.exit(status)
"""


def bus_socket(address):
    """The socket file of a unix:path= bus address."""
    for part in address.split(";")[0].split(":", 1)[1].split(","):
        key, _, value = part.partition("=")
        if key == "path":
            return value
    raise Failure(f"the bus address names no socket file: {address!r}")


def running(pid, started):
    """Whether the process `pid` that started at `started` (clock ticks after boot) runs."""
    try:
        with open(f"/proc/{pid}/stat") as source:
            text = source.read()
    except FileNotFoundError:
        return False
    fields = text[text.rindex(")") + 2:].split()
    return fields[19] == started and fields[0] != "Z"


def alive(pid):
    """Whether the program of this test still runs as `pid` (the number may be reused)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as command:
            return PROGRAM.encode()[:40] in command.read()
    except FileNotFoundError:
        return False


def read_report(path):
    try:
        with open(path) as source:
            return json.load(source)
    except FileNotFoundError:
        return None


def check_wrapper(scratch):
    # (case, wrapper options, the program's status or -1 to be stopped, the wrapper's status)
    cases = [
        ("display and keyring, success", ["--xvfb", "--secret-service"], 0, 0),
        ("bus, failure", ["--session-bus"], 3, 3),
        ("display and bus, stopped", ["--xvfb", "--session-bus"], -1, 128 + signal.SIGTERM),
    ]
    for case, options, status, wrapper_status in cases:
        report = os.path.join(scratch, case.replace(" ", "-").replace(",", "") + ".json")
        wrapper = subprocess.Popen([WRAPPER, *options, "--", sys.executable, "-c", PROGRAM, report, str(status)],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        found = wait_until(f"{case}: the program to report", lambda: read_report(report) or wrapper.poll() is not None)
        if found is True:
            raise Failure(f"{case}: the wrapper ended before the program reported: {wrapper.stdout.read()!r}")
        if status < 0:
            wrapper.send_signal(signal.SIGTERM)
        output = wrapper.communicate(timeout=60)[0].decode("utf-8", "replace")
        expect(wrapper.returncode == wrapper_status,
               f"{case}: the wrapper ends with status {wrapper_status} (got {wrapper.returncode}; {output!r})")

        folder = os.path.dirname(found["home"])
        expect(os.path.dirname(found["runtime"]) == folder, f"{case}: home and runtime folder share one folder")
        servers = sorted(name for name, _, _ in found["servers"])
        wanted = sorted((["Xvfb"] if "--xvfb" in options else []) + (["dbus-daemon"] if set(options) & BUS_OPTIONS else []))
        expect(servers == wanted, f"{case}: the program ran beside the servers of its session ({servers})")
        for name, pid, started in found["servers"]:
            expect(not running(pid, started), f"{case}: {name} has stopped")
        if "--xvfb" in options:
            expect(found["display"].startswith(":"), f"{case}: the program had a display ({found['display']!r})")
        if set(options) & BUS_OPTIONS:
            socket_path = bus_socket(found["bus"])
            expect(os.path.dirname(socket_path) == folder,
                   f"{case}: the bus socket is in the session's own folder ({socket_path})")
            expect(not os.path.exists(socket_path), f"{case}: the bus socket has gone")
        if "--secret-service" in options:
            expect(found["secrets"] is True, f"{case}: the keyring owned its name on the bus")
        expect(not os.path.exists(folder), f"{case}: the session's folder has gone ({folder})")
        expect(not alive(found["pid"]), f"{case}: the program has ended")


def check_session_bus():
    bus = SessionBus(base_environment(":0", tempfile.gettempdir()))
    try:
        socket_path = bus_socket(bus.address)
        expect(os.path.dirname(socket_path) == bus.folder and os.path.exists(socket_path),
               f"SessionBus listens in a folder of its own ({socket_path})")
        expect(bus.name_has_owner("org.freedesktop.DBus"), "SessionBus answers on its address")
    finally:
        bus.close()
    expect(not os.path.exists(bus.folder), "SessionBus removes its folder on close")


def check(stack):
    scratch = stack.enter_context(tempfile.TemporaryDirectory(prefix="quillet-session-test-"))
    check_wrapper(scratch)
    check_session_bus()


if __name__ == "__main__":
    sys.exit(run(check))
