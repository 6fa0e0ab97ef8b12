"""What the whole-program tests, the end-to-end test and the benchmarks of quillet-time share.

- Waiting and reporting: `wait_until(what, probe)`, `expect`, `Failure`.
- The process tree: `descendants(pid)` and `web_processes(pid)`, read from /proc.
- A private session: an Xvfb display (`-displayfd`), a D-Bus session bus whose socket lives
  in a folder of its own (removed with the bus), an unlocked throw-away GNOME Keyring, a
  temporary home and runtime folder.
- `Shell`: one run of quillet-time (a build with QUILLET_TEST_HOOKS=ON) in its own process
  group, its standard error read line by line, its pages driven through the test driver
  socket (QUILLET_TEST_DRIVER_SOCKET). `start_shell` puts it in a private session.
- `Stage`: everything the end-to-end test and the tray benchmark need besides: a
  StatusNotifierWatcher that reads and clicks the shell's item, the service on a fresh
  database, a stand-in system browser. The tray host needs Debian's python3 with python3-gi;
  nothing else here does.

The fixture page (integration/web) reports what it observes with the test-only command
`test:report`, which the shell prints as "[test] <window> <finding>".
"""
import contextlib
import http.cookiejar
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

try:
    import gi

    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
except (ImportError, ValueError):
    # Only the tray host needs the GObject bindings; the other tests run on any python3.
    Gio = GLib = None

WAIT = 60
DISPLAY_NAME = "Quillet Time"


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)
    print("ok -", message, flush=True)


def wait_until(what, probe, timeout=WAIT, interval=0.05, announce=False):
    """Returns the first truthy value of probe(), or fails naming what was awaited. A probe
    that raises Failure counts as not yet; the last such failure is named if time runs out.
    With `announce`, `what` is printed as passed."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                if announce:
                    print("ok -", what, flush=True)
                return value
        except Failure as failure:
            last_error = failure
        if time.monotonic() >= deadline:
            detail = f" (last: {last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout} s waiting for {what}{detail}")
        time.sleep(interval)


# ---- processes ----

def stop_process(process, grace=10):
    """Terminates a process, kills it after `grace` seconds, and reaps it."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def _group_alive(process):
    process.poll()  # reaps the leader itself, so only live members count
    try:
        os.killpg(process.pid, 0)
        return True
    except ProcessLookupError:
        return False


def end_group(process):
    """Ends a process started with start_new_session=True and everything it started (its
    process group), then reaps it."""
    for signal_number, grace in ((signal.SIGTERM, 10), (signal.SIGKILL, 5)):
        if not _group_alive(process):
            break
        os.killpg(process.pid, signal_number)
        deadline = time.monotonic() + grace
        while _group_alive(process) and time.monotonic() < deadline:
            time.sleep(0.05)
    process.poll()


class LineCollector:
    """Collects a process's output lines on a thread."""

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

    def wait_for(self, pattern, timeout=WAIT, start=0):
        """The first line from position `start` on that matches `pattern`, once there is one."""
        position = self.wait_past(pattern, timeout, start)
        with self.condition:
            return self.lines[position - 1]

    def wait_past(self, pattern, timeout=WAIT, start=0):
        """Waits as wait_for does; returns the position after the matching line, to pass as
        `start` to look only at what came after it."""
        expression = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.condition:
            while True:
                for number in range(start, len(self.lines)):
                    if expression.search(self.lines[number]):
                        return number + 1
                remaining = deadline - time.monotonic()
                # Once the stream has ended no further line can match.
                if remaining <= 0 or self.closed:
                    raise Failure(f"no line matching {pattern!r}; got:\n" + "\n".join(self.lines[-60:]))
                self.condition.wait(remaining)

    def tail(self, count=60):
        with self.condition:
            return "\n".join(self.lines[-count:])


# ---- the process tree ----

# The kernel keeps the first 15 bytes of a process name.
WEB_PROCESS_NAME = "WebKitWebProcess"[:15]


def process_tree():
    """Every process running now, as {parent id: [(id, name), ...]}, read from /proc. A
    process that ends while the tree is read is left out."""
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        # The name is in parentheses and may hold spaces; the parent follows the state.
        name = text[text.index("(") + 1:text.rindex(")")]
        parent = int(text[text.rindex(")") + 2:].split()[1])
        tree.setdefault(parent, []).append((int(entry), name))
    return tree


def descendants(pid):
    """(id, name) of every process descended from `pid` now."""
    tree = process_tree()
    found, waiting = [], [pid]
    while waiting:
        for child in tree.get(waiting.pop(), []):
            found.append(child)
            waiting.append(child[0])
    return found


def web_processes(pid):
    """The ids of the WebKit web processes descended from `pid` now."""
    return [child for child, name in descendants(pid) if name == WEB_PROCESS_NAME]


# ---- the private session: display, bus, keyring, home ----

def start_xvfb(size="1920x1080x24"):
    """A private X server that picks a free display itself; returns (process, ":N")."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as reader:
        number = reader.readline().strip()
    if not number:
        stop_process(server)
        raise Failure("Xvfb did not report a display")
    return server, ":" + number


@contextlib.contextmanager
def xvfb_display():
    """A private X display; yields its name (":N")."""
    server, display = start_xvfb()
    try:
        yield display
    finally:
        stop_process(server)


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
    """The environment of a program on `display` with `home` as its home, runtime and XDG
    folders, and no session bus or test variables inherited from the caller."""
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=home, HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), NO_AT_BRIDGE="1", GDK_BACKEND="x11")
    for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QUILLET_TEST_ASSETS", "QUILLET_TEST_UPDATE_ORIGIN",
                 "QUILLET_TEST_UPDATE_PUBKEY", "QUILLET_TEST_DRIVER_SOCKET", "BROWSER", "LD_PRELOAD"):
        env.pop(name, None)
    return env


class SessionBus:
    """A private D-Bus session bus. Its socket is in a temporary folder of its own rather than
    the configured /tmp, and the folder goes with the bus, so runs leave nothing behind."""

    def __init__(self, env):
        self.folder = tempfile.mkdtemp(prefix="quillet-bus-")
        os.chmod(self.folder, 0o700)
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             "--address=unix:path=" + os.path.join(self.folder, "bus")],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.address = self.process.stdout.readline().decode().strip()
        if not self.address:
            self.close()
            raise Failure("dbus-daemon did not report an address")

    def environment(self, env):
        return dict(env, DBUS_SESSION_BUS_ADDRESS=self.address)

    def name_has_owner(self, name):
        answer = subprocess.run(
            ["dbus-send", "--bus=" + self.address, "--print-reply=literal", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
            capture_output=True, text=True, timeout=WAIT)
        return answer.stdout.split() == ["boolean", "true"]

    def close(self):
        stop_process(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)


def start_keyring(bus, env):
    """An unlocked throw-away GNOME Keyring (secrets only) on `bus`; returns its process
    once it owns its name."""
    keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=bus.environment(env))
    # The password of the login keyring it creates and unlocks; it reads up to the end.
    keyring.stdin.write(b"test")
    keyring.stdin.close()
    try:
        wait_until("the keyring on the session bus", lambda: bus.name_has_owner("org.freedesktop.secrets"))
    except Failure:
        stop_process(keyring)
        raise
    return keyring


# ---- the page: element lookup by role and accessible name, as a person finds things ----

PAGE_HELPERS = r"""
const ROLES = {
  button: 'button, [role="button"], input[type="button"], input[type="submit"]',
  heading: 'h1, h2, h3, h4, h5, h6, [role="heading"]',
  status: '[role="status"]',
  alert: '[role="alert"]',
  textbox: 'input:not([type]), input[type="text"], textarea, [role="textbox"]',
  combobox: 'select, [role="combobox"]',
  region: 'section[aria-label], section[aria-labelledby], [role="region"]',
};
const squash = (text) => (text || '').replace(/\s+/g, ' ').trim();
const labelText = (label) => {
  const copy = label.cloneNode(true);
  copy.querySelectorAll('input, select, textarea').forEach((control) => control.remove());
  return squash(copy.textContent);
};
const nameOf = (el) => {
  const ids = el.getAttribute('aria-labelledby');
  if (ids) return squash(ids.split(/\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' '));
  const label = el.getAttribute('aria-label');
  if (label) return squash(label);
  if (el.labels && el.labels.length) return squash([...el.labels].map(labelText).join(' '));
  return squash(el.textContent);
};
const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
const matches = (el, name) => name === undefined || (name instanceof RegExp ? name.test(nameOf(el)) : nameOf(el) === name);
const allByRole = (role, name) => [...document.querySelectorAll(ROLES[role])].filter(shown).filter((el) => matches(el, name));
const waitFor = async (what, probe, ms = 15000) => {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what + '; page text: ' + squash(document.body.innerText).slice(0, 600));
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
};
const findByRole = (role, name, ms) => waitFor(role + ' ' + String(name), () => allByRole(role, name)[0], ms);
const clickOn = async (role, name, ms) => {
  const el = await waitFor('enabled ' + role + ' ' + String(name), () => allByRole(role, name).find((e) => !e.disabled), ms);
  el.click();
  return nameOf(el);
};
const setValue = (el, value) => {
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set;
  setter.call(el, value);
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
};
"""


class PageDriver:
    """Runs scripts in the shell's windows through the test driver socket."""

    def __init__(self, path):
        self.path = path
        self.connection = None
        self.reader = None

    def connect(self, timeout=WAIT):
        def attempt():
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                connection.connect(self.path)
                return connection
            except OSError:
                connection.close()
                return None

        self.connection = wait_until("the shell's driver socket", attempt, timeout)
        self.reader = self.connection.makefile("rb")

    def run(self, window, script, timeout=30):
        """Runs `script` (the body of an async function, with PAGE_HELPERS in scope) and
        returns what it returns; a script that throws fails with the page's message."""
        request = {"window": window, "script": PAGE_HELPERS + script, "timeout_ms": int(timeout * 1000)}
        self.connection.sendall(json.dumps(request).encode() + b"\n")
        line = self.reader.readline()
        if not line:
            raise Failure("the shell closed the driver socket")
        answer = json.loads(line)
        if not answer.get("ok"):
            raise Failure(f"script in {window} failed: {answer.get('error')}")
        return answer.get("value")

    def connected(self):
        return self.connection is not None

    def close(self):
        if self.connection:
            self.reader.close()
            self.connection.close()
            self.connection = None
            self.reader = None


# ---- the shell ----

# What a command call came to, as the fixture page reports it: its JSON result, or
# "rejected " and the error text.
INVOKE_SCRIPT = """
try {
  return JSON.stringify(await window.__QUILLET_NATIVE__.invoke(%s, %s));
} catch (error) {
  return 'rejected ' + error;
}
"""


class Shell:
    """One run of quillet-time in a process group of its own (so stopping it also ends the web
    processes it started), its standard error collected, its pages reachable through the
    test driver socket at `driver_socket`. `companions` are closed after the shell stops."""

    def __init__(self, program, env, driver_socket, echo=None, companions=()):
        self.program = program
        self.env = dict(env, QUILLET_TEST_DRIVER_SOCKET=driver_socket)
        self.companions = list(companions)
        if echo is None:
            echo = bool(os.environ.get("QUILLET_IT_VERBOSE"))
        self.process = subprocess.Popen([program], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)
        self.log = LineCollector(self.process.stderr, echo=echo)
        self.driver = PageDriver(driver_socket)

    def wait_until_ready(self, windows=("main", "popover")):
        """Waits until the fixture page of each window has reported that it is ready."""
        for window in windows:
            self.log.wait_for(rf"^\[test\] {window} ready$")

    def wait_until_loaded(self, windows=("main", "popover")):
        """Waits until each window's page has loaded, whatever page it is."""
        for window in windows:
            wait_until(f"the {window} page to load",
                       lambda: self.run(window, "return document.readyState === 'complete';", timeout=5))

    def run(self, window, script, timeout=30):
        """Runs `script` in the window's page (see PageDriver.run), connecting on first use."""
        if not self.driver.connected():
            self.driver.connect()
        return self.driver.run(window, script, timeout)

    def invoke(self, command, args=None, window="main"):
        """Has the page call `command` as the web client does; returns its JSON result as
        text, or "rejected <error>"."""
        arguments = "undefined" if args is None else json.dumps(args)
        return self.run(window, INVOKE_SCRIPT % (json.dumps(command), arguments))

    def running(self):
        return self.process.poll() is None

    def stop(self):
        self.driver.close()
        end_group(self.process)
        for companion in reversed(self.companions):
            companion()
        self.companions = []


def start_shell(program, display, home, assets="integration", keyring=False, extra_env=None):
    """The shell on `display` with `home` as its home and runtime folder, on a private
    session bus (with an unlocked keyring when `keyring`), showing the fixture asset set
    `assets` (None for the embedded web client)."""
    # A runtime folder others can read is not used for the single-instance socket, and
    # runs would then hand over to each other.
    os.makedirs(home, exist_ok=True)
    os.chmod(home, 0o700)
    env = base_environment(display, home)
    if assets:
        env["QUILLET_TEST_ASSETS"] = assets
    env.update(extra_env or {})
    bus = SessionBus(env)
    companions = [bus.close]
    try:
        if keyring:
            keyring_process = start_keyring(bus, env)
            companions.append(lambda: stop_process(keyring_process))
        return Shell(program, bus.environment(env), os.path.join(home, "driver.sock"), companions=companions)
    except BaseException:
        for companion in reversed(companions):
            companion()
        raise


def visible_windows(env, name=DISPLAY_NAME):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env,
                           capture_output=True, text=True)
    return [line for line in found.stdout.split() if line]


def double_click(env, button=1):
    """A double click where the pointer is, as one batch of XTest events with no delay
    between them. Clicks sent one by one with a pause between (xdotool's --repeat) reach
    the X server as far apart as the scheduler keeps the sender away, and on a loaded
    machine that can pass the 400 ms double-click window: the program then rightly sees
    two single clicks."""
    import ctypes
    import ctypes.util

    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = xlib.XOpenDisplay(env["DISPLAY"].encode())
    if not display:
        raise Failure(f"cannot open display {env['DISPLAY']}")
    try:
        for pressed in (True, False, True, False):
            xtst.XTestFakeButtonEvent(display, button, int(pressed), 0)
        xlib.XSync(display, 0)
    finally:
        xlib.XCloseDisplay(display)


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
    """The shell with the fixture page on a display and home of its own, once its pages are
    ready."""
    home = stack.enter_context(private_home())
    display = stack.enter_context(xvfb_display())
    shell = start_shell(program, display, home)
    stack.callback(shell.stop)
    shell.wait_until_ready()
    return shell


# ---- the tray host side: a StatusNotifierWatcher and a reader of the item ----

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""
WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"


class TrayHost:
    """Owns the watcher name on the private bus, records registered items, and reads and
    clicks the shell's item the way a panel would."""

    def __init__(self, address):
        if Gio is None:
            raise Failure("the tray host needs the GObject bindings (python3-gi; Debian's /usr/bin/python3)")
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None,
            None,
        )
        self.items = []
        self.lock = threading.Condition()
        self.tooltip_signals = []
        self.context = GLib.MainContext.new()
        self.loop = GLib.MainLoop.new(self.context, False)
        self.ready = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        if not self.ready.wait(WAIT):
            raise Failure("the watcher's main loop did not start")
        reply = self.bus.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            GLib.Variant("(su)", (WATCHER_NAME, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
        if reply.unpack()[0] != 1:
            raise Failure("cannot own the StatusNotifierWatcher name")

    def _run(self):
        # Objects and signal subscriptions dispatch on the context that is thread-default
        # when they are made, so they are made here, on the loop's own thread.
        self.context.push_thread_default()
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.bus.register_object(WATCHER_PATH, info.interfaces[0], self._on_method, self._on_property, None)
        self.bus.signal_subscribe(None, ITEM_INTERFACE, "NewToolTip", "/StatusNotifierItem", None,
                                  Gio.DBusSignalFlags.NONE, self._on_tooltip_signal)
        self.ready.set()
        self.loop.run()
        self.context.pop_thread_default()

    def _on_method(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            # An item may register by object path; its bus name is then the sender's.
            name = sender if service.startswith("/") else service
            with self.lock:
                self.items.append(name)
                self.lock.notify_all()
            connection.emit_signal(None, WATCHER_PATH, WATCHER_NAME, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def _on_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            with self.lock:
                return GLib.Variant("as", list(self.items))
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def _on_tooltip_signal(self, connection, sender, path, interface, signal, parameters):
        with self.lock:
            self.tooltip_signals.append((time.monotonic(), sender))
            self.lock.notify_all()

    def wait_for_item(self, timeout=WAIT):
        with self.lock:
            if not self.lock.wait_for(lambda: self.items, timeout):
                raise Failure("no StatusNotifierItem registered with the watcher")
            return self.items[0]

    def _call(self, item, path, interface, method, arguments, reply_type):
        try:
            return self.bus.call_sync(item, path, interface, method, arguments,
                                      GLib.VariantType(reply_type) if reply_type else None,
                                      Gio.DBusCallFlags.NONE, 5000, None)
        except GLib.Error as error:
            raise Failure(f"{interface}.{method} on {item}: {error.message}")

    def item_property(self, item, name):
        reply = self._call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           GLib.Variant("(ss)", (ITEM_INTERFACE, name)), "(v)")
        return reply.unpack()[0]

    def tooltip(self, item):
        """The tooltip's title and text."""
        _icon_name, _pixmaps, title, text = self.item_property(item, "ToolTip")
        return title, text

    def menu(self, item):
        """The menu's items in order, as dicts with id, label, enabled and type."""
        menu_path = self.item_property(item, "Menu")
        _revision, layout = self._call(item, menu_path, MENU_INTERFACE, "GetLayout",
                                       GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()
        _root, _props, children = layout
        entries = []
        for child in children:
            identifier, properties, _grandchildren = child
            entries.append({
                "id": identifier,
                "type": properties.get("type", "standard"),
                "label": properties.get("label", ""),
                "enabled": properties.get("enabled", True),
            })
        return entries

    def click_menu_item(self, item, identifier):
        menu_path = self.item_property(item, "Menu")
        self._call(item, menu_path, MENU_INTERFACE, "Event",
                   GLib.Variant("(isvu)", (identifier, "clicked", GLib.Variant("s", ""), 0)), None)

    def activate(self, item):
        """A left click on the icon, as a panel reports it."""
        self._call(item, "/StatusNotifierItem", ITEM_INTERFACE, "Activate", GLib.Variant("(ii)", (10, 10)), None)

    def tooltip_signal_count(self):
        with self.lock:
            return len(self.tooltip_signals)

    def wait_tooltip_signal_after(self, count, timeout=WAIT):
        """Waits for a NewToolTip signal beyond the first `count`; returns its arrival time."""
        with self.lock:
            if not self.lock.wait_for(lambda: len(self.tooltip_signals) > count, timeout):
                raise Failure("no NewToolTip signal from the tray item")
            return self.tooltip_signals[count][0]

    def close(self):
        self.loop.quit()
        self.thread.join(5)
        self.bus.close_sync(None)


# ---- the service and a browser-like HTTP client ----

class NoRedirects(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


class Browser:
    """Follows the simulated provider's sign-in like a browser: cookies, forms, redirects."""

    FIELD = re.compile(r'<input[^>]*name="([^"]+)"[^>]*value="([^"]*)"')

    def __init__(self):
        self.jar = http.cookiejar.CookieJar()
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(self.jar), NoRedirects())

    def request(self, url, data=None):
        """Returns (status, location or None, body text)."""
        body = urllib.parse.urlencode(data).encode() if data is not None else None
        try:
            with self.opener.open(urllib.request.Request(url, data=body), timeout=30) as answer:
                return answer.status, answer.headers.get("Location"), answer.read().decode("utf-8", "replace")
        except urllib.error.HTTPError as answer:
            return answer.code, answer.headers.get("Location"), answer.read().decode("utf-8", "replace")

    def follow(self, url, data=None, stop_scheme="quillettime:", limit=10):
        """Requests url and follows redirects until a page answers or a redirect leaves for
        `stop_scheme`; returns (final url, status, body)."""
        for _ in range(limit):
            status, location, body = self.request(url, data)
            data = None
            if status in (301, 302, 303, 307, 308) and location:
                url = urllib.parse.urljoin(url, location)
                if url.startswith(stop_scheme):
                    return url, status, ""
                continue
            return url, status, body
        raise Failure(f"too many redirects from {url}")

    def sign_in(self, start_url, name, email):
        """Runs the provider's authorise page for start_url; returns where the browser ends."""
        page_url, status, page = self.follow(start_url)
        if status != 200 or "<form" not in page:
            raise Failure(f"the sign-in start did not reach the authorise form ({status} at {page_url})")
        action = re.search(r'<form[^>]*action="([^"]*)"', page)
        fields = {key: value.replace("&amp;", "&") for key, value in self.FIELD.findall(page)}
        fields.update({"name": name, "email": email})
        target = urllib.parse.urljoin(page_url, action.group(1).replace("&amp;", "&")) if action else page_url
        return self.follow(target, data=fields)


class ServiceApi:
    """The service's HTTP API with one person's access token, renewed once when the service
    answers that it has expired (tests may run the service with short-lived tokens)."""

    def __init__(self, origin, token, renew=None):
        self.origin = origin
        self.token = token
        self.renew = renew

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        for attempt in (1, 2):
            request = urllib.request.Request(self.origin + "/api" + path, data=data, method=method)
            request.add_header("Authorization", "Bearer " + self.token)
            if data is not None:
                request.add_header("Content-Type", "application/json")
            try:
                with urllib.request.urlopen(request, timeout=30) as answer:
                    text = answer.read().decode()
                    return json.loads(text) if text else None
            except urllib.error.HTTPError as answer:
                if answer.code == 401 and attempt == 1 and self.renew:
                    self.token = self.renew()
                    continue
                raise Failure(f"{method} {path}: {answer.code} {answer.read().decode('utf-8', 'replace')}")


def browser_session(origin, name, email):
    """Signs in through the browser flow; the API it returns renews its token from the
    browser's refresh cookie."""
    browser = Browser()
    # The sign-in ends at the web application's day page; what matters is the refresh cookie.
    browser.sign_in(origin + "/api/auth/smartsheet/start?region=us", name, email)

    def renew():
        refresh = urllib.request.Request(origin + "/api/auth/refresh", data=b"", method="POST")
        with browser.opener.open(refresh, timeout=30) as answer:
            return json.loads(answer.read())["access_token"]

    return ServiceApi(origin, renew(), renew)


def browser_session_token(origin, name, email):
    """Signs in through the browser flow and returns an access token."""
    return browser_session(origin, name, email).token


# ---- the whole stage ----

BROWSER_DESKTOP_ENTRY = """[Desktop Entry]
Type=Application
Name=Recording browser
Exec={script} %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
"""
BROWSER_SCRIPT = """#!/bin/sh
printf '%s\\n' "$1" >> "{log}"
"""


class Stage:
    """The shell with the web client it embeds, the service, a tray host and a stand-in
    system browser, each private to this run."""

    def __init__(self, shell, service, origin, idle_preload=None, echo=False, service_options=()):
        self.service_options = list(service_options)
        self.shell_path = os.path.abspath(shell)
        self.service_path = os.path.abspath(service)
        self.origin = origin
        self.idle_preload = os.path.abspath(idle_preload) if idle_preload else None
        self.echo = echo
        self.root = tempfile.mkdtemp(prefix="quillet-e2e-")
        os.chmod(self.root, 0o700)
        self.processes = []
        self.bus = None
        self.tray = None
        self.shell = None
        self.env = None

    @property
    def driver(self):
        return self.shell.driver

    @property
    def shell_log(self):
        return self.shell.log if self.shell else None

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def _spawn(self, arguments, **options):
        process = subprocess.Popen(arguments, **options)
        self.processes.append(process)
        return process

    def _start_service(self):
        port = urllib.parse.urlsplit(self.origin).port
        service = self._spawn([self.service_path, "--listen", f"127.0.0.1:{port}", "--db", self.path("service.db"),
                               "--seed", "demo", "--simulated-sign-in", "--sign-in-rate", "10000", "--quiet",
                               *self.service_options],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        self.service_log = LineCollector(service.stderr)
        LineCollector(service.stdout).wait_for(r"^listening on http://127\.0\.0\.1:\d+", timeout=WAIT)

    def _install_browser(self):
        applications = self.path("data", "applications")
        os.makedirs(applications)
        os.makedirs(self.path("config"))
        script = self.path("browser.sh")
        with open(script, "w") as out:
            out.write(BROWSER_SCRIPT.format(log=self.path("opened-urls.txt")))
        os.chmod(script, 0o700)
        with open(os.path.join(applications, "quillet-e2e-browser.desktop"), "w") as out:
            out.write(BROWSER_DESKTOP_ENTRY.format(script=script))
        with open(self.path("config", "mimeapps.list"), "w") as out:
            out.write("[Default Applications]\n"
                      "x-scheme-handler/http=quillet-e2e-browser.desktop\n"
                      "x-scheme-handler/https=quillet-e2e-browser.desktop\n")

    def opened_urls(self):
        try:
            with open(self.path("opened-urls.txt")) as record:
                return [line.strip() for line in record if line.strip()]
        except FileNotFoundError:
            return []

    def set_idle_ms(self, milliseconds):
        with open(self.path("idle-ms.tmp"), "w") as out:
            out.write(f"{milliseconds}\n")
        os.replace(self.path("idle-ms.tmp"), self.path("idle-ms"))

    def idle_readings(self):
        try:
            with open(self.path("idle-readings.txt")) as record:
                return [int(line) for line in record if line.strip()]
        except FileNotFoundError:
            return []

    def start(self):
        runtime = self.path("runtime")
        os.makedirs(runtime, mode=0o700)
        server, display = start_xvfb()
        self.processes.append(server)
        self.env = dict(base_environment(display, self.root), XDG_RUNTIME_DIR=runtime)
        self._install_browser()
        self.bus = SessionBus(self.env)
        self.env = self.bus.environment(self.env)
        self.tray = TrayHost(self.bus.address)
        self.processes.append(start_keyring(self.bus, self.env))
        self._start_service()

        shell_env = dict(self.env)
        if self.idle_preload:
            self.set_idle_ms(0)
            shell_env.update(LD_PRELOAD=self.idle_preload, QUILLET_E2E_IDLE_FILE=self.path("idle-ms"),
                             QUILLET_E2E_IDLE_LOG=self.path("idle-readings.txt"))
        self.shell_env = shell_env
        self._launch_shell()
        return self

    def _launch_shell(self):
        self.shell = Shell(self.shell_path, self.shell_env, self.path("driver.sock"), echo=self.echo)
        # The driver listens before the windows exist; wait until both pages answer.
        self.shell.wait_until_loaded()

    def restart_shell(self):
        """Ends the shell and starts it again on the same display, bus, keyring and service,
        as after a reboot or a quit and a later start."""
        self.shell.stop()
        self._launch_shell()

    def launch_again(self, *arguments):
        """A second launch of the program, as the system does for a URL of its scheme."""
        return subprocess.run([self.shell_path, *arguments], env=self.shell.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=WAIT)

    def visible_windows(self):
        return visible_windows(self.env)

    def stop(self):
        if self.tray:
            self.tray.close()
        if self.shell:
            self.shell.stop()
        for process in reversed(self.processes):
            stop_process(process)
        if self.bus:
            self.bus.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *_exc):
        self.stop()
        return False


# ---- steps both the test and the benchmark take ----

MEMBER_NAME = "Sam Member"
MEMBER_EMAIL = "member@demo.quillet.test"


def sign_in_through_desktop_flow(stage, report=print):
    """Clicks the sign-in button in the popover, follows the opened URL like the system
    browser, and launches the program again with the resulting deep link. Returns the
    deep link."""
    clicked = stage.driver.run("popover", "return await clickOn('button', 'Sign in with Smartsheet');")
    report(f"clicked {clicked!r} in the popover")
    opened = wait_until("the shell to open the system browser", lambda: stage.opened_urls())
    start_url = opened[0]
    expected_start = stage.origin + "/api/auth/smartsheet/start?"
    if not start_url.startswith(expected_start):
        raise Failure(f"the browser was sent to {start_url!r}, not the service's sign-in start")
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(start_url).query)
    if query.get("client") != ["desktop"] or not re.fullmatch(r"[A-Za-z0-9_-]{43}", query.get("app_challenge", [""])[0]):
        raise Failure(f"the sign-in start lacks the desktop client and its challenge: {start_url!r}")
    report("the shell opened the service's desktop sign-in start in the system browser")
    deep_link, _status, _body = Browser().sign_in(start_url, MEMBER_NAME, MEMBER_EMAIL)
    if not deep_link.startswith("quillettime://") or "code=" not in deep_link:
        raise Failure(f"the browser did not end at a quillettime:// link with a code: {deep_link!r}")
    second = stage.launch_again(deep_link)
    if second.returncode != 0:
        raise Failure(f"the second launch exited with {second.returncode}: {second.stderr.decode()[-400:]}")
    report("the second launch handed the deep link over and exited with status 0")
    return deep_link


def wait_for_track_page(stage, window="popover"):
    return stage.driver.run(window, """
      await findByRole('heading', 'Favourites', 20000);
      const status = await findByRole('status', /^(Recording|No timer running)$/);
      return { path: location.pathname, status: nameOf(status) };
    """, timeout=30)


def show_popover(stage, item):
    """Clicks the tray icon and waits for the popover to show."""
    if not stage.visible_windows():
        stage.tray.activate(item)
    return wait_until("the popover to show", stage.visible_windows)
