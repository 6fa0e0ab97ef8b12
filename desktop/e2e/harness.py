"""Runs the real desktop shell, the real web client it embeds and the real service together.

A `Stage` owns everything one run needs, each piece private to it: an Xvfb display, a D-Bus
session bus with an unlocked keyring and a StatusNotifierWatcher, the service on a fresh
database with the demo records, a stand-in system browser that records what the shell opens,
and the shell itself with its test driver socket. Used by the end-to-end test and the
tray benchmark; needs Debian's python3 with python3-gi.
"""
import http.cookiejar
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WAIT = 60
DISPLAY_NAME = "Quillet Time"


class Failure(Exception):
    pass


def wait_until(what, probe, timeout=WAIT, interval=0.05):
    """Returns the first truthy value of probe(), or fails naming what was awaited."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Failure as failure:
            last_error = failure
        if time.monotonic() >= deadline:
            detail = f" (last: {last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout} s waiting for {what}{detail}")
        time.sleep(interval)


class LineCollector:
    """Keeps a process's output lines, read on a thread."""

    def __init__(self, stream, echo_prefix=None):
        self.lines = []
        self.condition = threading.Condition()
        self.echo_prefix = echo_prefix
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.condition:
                self.lines.append(line)
                self.condition.notify_all()

    def wait_for(self, pattern, timeout=WAIT):
        expression = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.condition:
            while True:
                for line in self.lines:
                    if expression.search(line):
                        return line
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise Failure(f"no line matching {pattern!r}; got:\n" + "\n".join(self.lines[-40:]))
                self.condition.wait(remaining)

    def tail(self, count=60):
        with self.condition:
            return "\n".join(self.lines[-count:])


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
            try:
                connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                connection.connect(self.path)
                return connection
            except OSError:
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

    def close(self):
        if self.connection:
            self.connection.close()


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
        self.tray = None
        self.driver = None
        self.shell = None
        self.shell_log = None
        self.env = None

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def _spawn(self, arguments, **options):
        process = subprocess.Popen(arguments, **options)
        self.processes.append(process)
        return process

    def _start_display(self):
        read_end, write_end = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                    pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            number = reader.readline().strip()
        if not number:
            raise Failure("Xvfb did not report a display")
        return ":" + number

    def _start_bus(self):
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise Failure("dbus-daemon did not report an address")
        return address

    def _start_keyring(self):
        keyring = self._spawn(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              env=self.env)
        keyring.stdin.write(b"e2e")
        keyring.stdin.close()
        wait_until("the keyring on the session bus", lambda: self._name_has_owner("org.freedesktop.secrets"))

    def _name_has_owner(self, name):
        reply = self.tray.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "NameHasOwner", GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                                        Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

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
        display = self._start_display()
        self.env = dict(os.environ, DISPLAY=display, HOME=self.root, XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=self.path("config"), XDG_DATA_HOME=self.path("data"),
                        XDG_CACHE_HOME=self.path("cache"), NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        for name in ("WAYLAND_DISPLAY", "QUILLET_TEST_ASSETS", "BROWSER", "LD_PRELOAD"):
            self.env.pop(name, None)
        self._install_browser()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus()
        self.tray = TrayHost(self.env["DBUS_SESSION_BUS_ADDRESS"])
        self._start_keyring()
        self._start_service()

        shell_env = dict(self.env, QUILLET_TEST_DRIVER_SOCKET=self.path("driver.sock"))
        if self.idle_preload:
            self.set_idle_ms(0)
            shell_env.update(LD_PRELOAD=self.idle_preload, QUILLET_E2E_IDLE_FILE=self.path("idle-ms"),
                             QUILLET_E2E_IDLE_LOG=self.path("idle-readings.txt"))
        self.shell_env = shell_env
        self._launch_shell()
        return self

    def _launch_shell(self):
        # A session of its own, so stopping it also ends the web view processes it started.
        self.shell = self._spawn([self.shell_path], env=self.shell_env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        self.shell_log = LineCollector(self.shell.stderr)
        self.driver = PageDriver(self.path("driver.sock"))
        self.driver.connect()
        # The driver listens before the windows exist; wait until both pages answer.
        for window in ("main", "popover"):
            wait_until(f"the {window} page to load",
                       lambda: self.driver.run(window, "return document.readyState === 'complete';", timeout=5))

    def restart_shell(self):
        """Ends the shell and starts it again on the same display, bus, keyring and service,
        as after a reboot or a quit and a later start."""
        self.driver.close()
        self._end_group(self.shell)
        self._launch_shell()

    def launch_again(self, *arguments):
        """A second launch of the program, as the system does for a URL of its scheme."""
        return subprocess.run([self.shell_path, *arguments], env=self.shell_env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=WAIT)

    def visible_windows(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", DISPLAY_NAME], env=self.env,
                               capture_output=True, text=True)
        return [line for line in found.stdout.split() if line]

    def stop(self):
        if self.driver:
            self.driver.close()
        if self.tray:
            self.tray.close()
        if self.shell:
            self._end_group(self.shell)
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    @staticmethod
    def _group_alive(process):
        process.poll()  # reaps the shell itself, so only live members count
        try:
            os.killpg(process.pid, 0)
            return True
        except ProcessLookupError:
            return False

    @staticmethod
    def _end_group(process):
        """Ends the shell and what it started (its own process group), then reaps it."""
        for signal_number, grace in ((signal.SIGTERM, 10), (signal.SIGKILL, 5)):
            if not Stage._group_alive(process):
                break
            os.killpg(process.pid, signal_number)
            deadline = time.monotonic() + grace
            while Stage._group_alive(process) and time.monotonic() < deadline:
                time.sleep(0.05)
        process.poll()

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
