#!/usr/bin/env python3
"""Start-up time and memory of the shell against WebKitGTK's MiniBrowser, side by side.

Runs both under one private Xvfb display and D-Bus session, alternating, several rounds:
- the shell (a build with QUILLET_TEST_HOOKS=ON, integration asset set): time from process
  start until the page's `frontend_ready` has been answered (the "[test] popover ready"
  line), and the resident memory of the UI process at that moment;
- MiniBrowser loading a comparable page from a local listener: time from process start until the page's
  load event reached a local listener, and the UI process's resident memory then.
Beside the UI process, the summed resident memory of each one's WebKit web processes at
that moment is printed too (no target).

Prints the medians and the ratios shell / MiniBrowser. Targets: start-up ratio at most
1.2, memory ratio at most 1.0. Also prints the stripped size of the shell binary.

    bench/desktop/startup_bench.py build/helper-desktop/desktop/src/app/quillet-time [rounds]
"""
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
HERE = os.path.dirname(os.path.abspath(__file__))
# Keeps the source folders free of compiled caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "..", "desktop", "testing"))

from harness import LineCollector, SessionBus, end_group, start_xvfb, stop_process, web_processes  # noqa: E402


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def web_processes_rss_kib(pid):
    """The summed resident memory of the WebKit web processes descended from `pid`."""
    total = 0
    for child in web_processes(pid):
        try:
            total += rss_kib(child)
        except OSError:
            pass  # ended meanwhile
    return total


class LoadListener(http.server.BaseHTTPRequestHandler):
    loaded = threading.Event()

    def do_GET(self):
        if self.path.startswith("/loaded"):
            LoadListener.loaded.set()
            self.send_response(204)
            self.end_headers()
            return
        name = os.path.basename(self.path.split("?")[0]) or "bench.html"
        path = os.path.join(HERE, "page", name)
        if not os.path.isfile(path):
            self.send_response(404)
            self.end_headers()
            return
        with open(path, "rb") as file:
            body = file.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html" if name.endswith(".html") else "text/javascript")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def measure_shell(program, env):
    runtime = tempfile.mkdtemp(prefix="quillet-bench-")
    os.chmod(runtime, 0o700)
    run_env = dict(env, XDG_RUNTIME_DIR=runtime, QUILLET_TEST_ASSETS="integration", HOME=runtime)
    started = time.monotonic()
    # A process group of its own, so that its web processes end with it and do not load
    # the next round.
    shell = subprocess.Popen([program], env=run_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, start_new_session=True)
    try:
        # Fails with the shell's last lines when it ends or is not ready within a minute.
        LineCollector(shell.stderr).wait_for(r"^\[test\] popover ready$")
        elapsed = time.monotonic() - started
        return elapsed, rss_kib(shell.pid), web_processes_rss_kib(shell.pid)
    finally:
        end_group(shell)
        shutil.rmtree(runtime, ignore_errors=True)


def measure_minibrowser(env, port):
    LoadListener.loaded.clear()
    url = f"http://127.0.0.1:{port}/bench.html"
    started = time.monotonic()
    browser = subprocess.Popen([MINIBROWSER, url], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        if not LoadListener.loaded.wait(60):
            raise RuntimeError("MiniBrowser did not load the page")
        return time.monotonic() - started, rss_kib(browser.pid), web_processes_rss_kib(browser.pid)
    finally:
        end_group(browser)


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 5
    if not os.path.exists(MINIBROWSER):
        print(f"{MINIBROWSER} is missing (Debian package libwebkit2gtk-4.1-0)", file=sys.stderr)
        return 1
    server, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, NO_AT_BRIDGE="1", GDK_BACKEND="x11")
    bus = SessionBus(env)
    env = bus.environment(env)
    listener = http.server.HTTPServer(("127.0.0.1", 0), LoadListener)
    threading.Thread(target=listener.serve_forever, daemon=True).start()
    try:
        # One untimed round of each warms the file cache for both.
        measure_shell(program, env)
        measure_minibrowser(env, listener.server_port)
        shell_runs, browser_runs = [], []
        for _ in range(rounds):
            shell_runs.append(measure_shell(program, env))
            browser_runs.append(measure_minibrowser(env, listener.server_port))
    finally:
        listener.shutdown()
        bus.close()
        stop_process(server)

    shell_time = statistics.median(run[0] for run in shell_runs)
    browser_time = statistics.median(run[0] for run in browser_runs)
    shell_rss = statistics.median(run[1] for run in shell_runs)
    browser_rss = statistics.median(run[1] for run in browser_runs)
    shell_web = statistics.median(run[2] for run in shell_runs)
    browser_web = statistics.median(run[2] for run in browser_runs)
    stripped = tempfile.NamedTemporaryFile(delete=False)
    stripped.close()
    shutil.copy(program, stripped.name)
    subprocess.run(["strip", stripped.name], check=True)
    size = os.path.getsize(stripped.name)
    os.unlink(stripped.name)

    print(f"rounds: {rounds} (medians)")
    print(f"start-up   shell {shell_time * 1000:8.0f} ms   MiniBrowser {browser_time * 1000:8.0f} ms   "
          f"ratio {shell_time / browser_time:.2f} (target <= 1.20)")
    print(f"UI memory  shell {shell_rss / 1024:8.1f} MiB  MiniBrowser {browser_rss / 1024:8.1f} MiB  "
          f"ratio {shell_rss / browser_rss:.2f} (target <= 1.00)")
    print(f"web processes shell {shell_web / 1024:6.1f} MiB  MiniBrowser {browser_web / 1024:8.1f} MiB  "
          f"ratio {shell_web / browser_web if browser_web else float('nan'):.2f} (no target; summed resident memory)")
    print(f"stripped shell binary {size / 1024 / 1024:.2f} MiB (target < 3 MB without web assets)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
