"""What the whole-program tests of quillet-time share: a private Xvfb display, a private
D-Bus session (optionally with a throw-away GNOME Keyring), the shell's standard error
read line by line, and the step channel through which a test asks the probe page to call
a shell command.

The probe page (integration/web) reports each finding with the test-only command
`test:report`, which the shell prints as "[test] <window> <finding>". With
QUILLET_TEST_STEPS=stdin the shell turns each JSON line written to its standard input into
a "test-step" event; the page addressed by the step's "window" acts on it.
"""
import contextlib
import json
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


def expect(condition, message):
    if not condition:
        raise Failure(message)
    print("ok -", message, flush=True)


def wait_until(probe, what, timeout=TIMEOUT, interval=0.05, quiet=False):
    """Polls `probe` until it returns something true, and returns that. `what` states the
    expectation; it is printed as passed unless `quiet`."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            if not quiet:
                print("ok -", what, flush=True)
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out: {what}")
        time.sleep(interval)


@contextlib.contextmanager
def xvfb_display():
    """A private X display; yields its name (":N")."""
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
    try:
        if not number:
            raise Failure("Xvfb did not report a display")
        yield ":" + number
    finally:
        stop_process(server)


def stop_process(process, grace=10):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


@contextlib.contextmanager
def private_home():
    """A temporary home and runtime folder, so nothing touches the user's own."""
    home = tempfile.mkdtemp(prefix="quillet-it-")
    os.chmod(home, 0o700)
    try:
        yield home
    finally:
        shutil.rmtree(home, ignore_errors=True)


def base_environment(display, home):
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=home, HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), NO_AT_BRIDGE="1", GDK_BACKEND="x11")
    for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QUILLET_TEST_ASSETS", "QUILLET_TEST_STEPS",
                 "QUILLET_TEST_UPDATE_ORIGIN", "QUILLET_TEST_UPDATE_PUBKEY", "QUILLET_TEST_DRIVER_SOCKET"):
        env.pop(name, None)
    return env


class LineCollector:
    """Collects a process's standard error lines on a thread."""

    def __init__(self, stream, echo=False):
        self.lines = []
        self.closed = False
        self.echo = echo
        self.condition = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            if self.echo:
                print("  |", line, file=sys.stderr, flush=True)
            with self.condition:
                self.lines.append(line)
                self.condition.notify_all()
        with self.condition:
            self.closed = True
            self.condition.notify_all()

    def mark(self):
        """The position after the lines read so far; pass it as `start` to look only later."""
        with self.condition:
            return len(self.lines)

    def matching(self, pattern, start=0):
        expression = re.compile(pattern)
        with self.condition:
            return [line for line in self.lines[start:] if expression.search(line)]

    def wait_for(self, pattern, timeout=TIMEOUT, start=0):
        expression = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.condition:
            while True:
                for line in self.lines[start:]:
                    if expression.search(line):
                        return line
                remaining = deadline - time.monotonic()
                # Once the stream has ended no further line can match.
                if remaining <= 0 or self.closed:
                    raise Failure(f"no line matching {pattern!r}; got:\n" + "\n".join(self.lines))
                self.condition.wait(remaining)


class Shell:
    """One run of quillet-time inside its own D-Bus session on the given display.

    keyring: start a throw-away GNOME Keyring (secrets only, unlocked with an empty
    password) in the session before the shell.
    steps: open the step channel (the shell's standard input).
    """

    def __init__(self, program, display, home, assets="integration", keyring=False, steps=False, extra_env=None):
        self.home = home
        # A runtime folder others can read is not used for the single-instance socket, and
        # runs would then hand over to each other.
        os.makedirs(home, exist_ok=True)
        os.chmod(home, 0o700)
        self.bus_file = os.path.join(home, "session-bus")
        self.env = base_environment(display, home)
        if assets:
            self.env["QUILLET_TEST_ASSETS"] = assets
        if steps:
            self.env["QUILLET_TEST_STEPS"] = "stdin"
        self.env.update(extra_env or {})
        # The session's address is written down so a test can reach the same bus.
        prelude = 'printf %s "$DBUS_SESSION_BUS_ADDRESS" > "$QUILLET_BUS_FILE"'
        if keyring:
            # One empty line is the empty password: the daemon creates the login keyring
            # with it and unlocks it. With no line at all it creates nothing.
            prelude = "echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null && " + prelude
        self.env["QUILLET_BUS_FILE"] = self.bus_file
        self.process = subprocess.Popen(
            ["dbus-run-session", "--", "sh", "-c", prelude + ' && exec "$@"', "sh", program],
            env=self.env, stdin=subprocess.PIPE if steps else subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE)
        self.log = LineCollector(self.process.stderr, echo=bool(os.environ.get("QUILLET_IT_VERBOSE")))

    def wait_until_ready(self, windows=("main", "popover")):
        for window in windows:
            self.log.wait_for(rf"^\[test\] {window} ready$")

    def bus_environment(self):
        """The environment of a helper program that must talk on the shell's session bus."""
        address = wait_until(lambda: os.path.exists(self.bus_file) and open(self.bus_file).read(),
                             "the session bus address is known", quiet=True)
        return dict(self.env, DBUS_SESSION_BUS_ADDRESS=address)

    def step(self, **fields):
        fields.setdefault("window", "main")
        self.process.stdin.write((json.dumps(fields) + "\n").encode("utf-8"))
        self.process.stdin.flush()

    def invoke(self, tag, command, args=None, window="main"):
        """Has the page call `command`; returns its JSON result as text, or "rejected <error>"."""
        start = self.log.mark()
        payload = {"tag": tag, "command": command}
        if args is not None:
            payload["args"] = args
        self.step(do="invoke", window=window, **payload)
        line = self.log.wait_for(rf"^\[test\] {window} invoked {re.escape(tag)} ", start=start)
        return line.split(f" invoked {tag} ", 1)[1]

    def running(self):
        return self.process.poll() is None

    def stop(self):
        stop_process(self.process)


def visible_windows(env, name="Quillet Time"):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env,
                           capture_output=True, text=True)
    return [line for line in found.stdout.split() if line]


def popover_visible(env):
    """Whether the one visible shell window is the 380 x 560 popover."""
    for window in visible_windows(env):
        geometry = subprocess.run(["xdotool", "getwindowgeometry", window], env=env, capture_output=True,
                                  text=True).stdout
        if "380x560" in geometry:
            return True
    return False


def run(test):
    """Runs `test(stack)` with an ExitStack for its resources; returns the exit status."""
    try:
        with contextlib.ExitStack() as stack:
            test(stack)
        return 0
    except Failure as failure:
        print("FAILED -", failure, file=sys.stderr, flush=True)
        return 1


def run_with_program(check, usage):
    """Entry point of a test script called as `<script> <path to quillet-time>`."""
    if len(sys.argv) != 2:
        print(usage, file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    return run(lambda stack: check(program, stack))


def ready_shell(program, stack):
    """The shell on a display and home of its own, taking test steps, once its pages are ready."""
    home = stack.enter_context(private_home())
    display = stack.enter_context(xvfb_display())
    shell = Shell(program, display, home, steps=True)
    stack.callback(shell.stop)
    shell.wait_until_ready()
    return shell
