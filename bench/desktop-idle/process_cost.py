#!/usr/bin/env python3
"""What the real shell costs while the user does nothing, beside idle baselines.

Runs quillet-time (a build with QUILLET_TEST_HOOKS=ON, integration asset set) under its
own Xvfb display and private D-Bus session, lets it warm up, then measures two phases:
no timer running, and recording (started through the bridge as the web client does). Side
by side, in the same conditions and over the same seconds, it measures two baselines:
a minimal GTK program with a hidden window and a status icon (baseline_gtk.c, compiled
here), and WebKitGTK's MiniBrowser showing a blank page, when it is installed.

For every process (the shell's WebKit children listed separately) it prints
- CPU time (utime + stime from /proc/<pid>/stat) as % of one core,
- wake-ups per second: voluntary + involuntary context switches of all threads
  (/proc/<pid>/task/*/status),
- resident memory growth (VmRSS) from the end of the warm-up,
with the targets beside the figures and the shell / baseline ratios.

By default no tray host runs, so the shell's status icon is never shown. With --tray-host
sni a StatusNotifierWatcher runs on the shell's bus, so the shell uses its D-Bus tray (as
under most desktops) and the tooltip signals it sends are counted; with --tray-host xembed
an XEmbed tray (trayer) shows the shell's status icon (and the GTK baseline's), whose
tooltip GTK then updates. After each phase the shell process's wake-ups are listed by
thread name.

    process_cost.py [--program build/main/desktop/quillet-time] [--idle 60] [--recording 60] [--warmup 20]
                    [--tray-host sni|xembed]
"""
import argparse
import contextlib
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
# Keeps the source folders free of compiled caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "desktop", "testing"))

from harness import (SessionBus, Shell, TrayHost, base_environment, descendants, private_home,  # noqa: E402
                     start_shell, stop_process, xvfb_display)

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
TICKS = os.sysconf("SC_CLK_TCK")
TARGET_CPU = {"idle": 0.1, "recording": 0.2}
TARGET_RSS_GROWTH_MIB = 1.0


# ---- reading /proc -------------------------------------------------------------------

def read_text(path):
    try:
        with open(path) as source:
            return source.read()
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return None


def stat_fields(pid):
    text = read_text(f"/proc/{pid}/stat")
    if text is None:
        return None
    # The command name may hold spaces; the fields start after its closing parenthesis.
    return text[text.rindex(")") + 2:].split()


def status_value(text, name):
    for line in text.splitlines():
        if line.startswith(name + ":"):
            return int(line.split()[1])
    return 0


def sample(pid):
    """CPU seconds, context switches of all threads and VmRSS (KiB) of one process."""
    fields = stat_fields(pid)
    status = read_text(f"/proc/{pid}/status")
    if fields is None or status is None:
        return None
    switches = {}
    names = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return None
    for task in tasks:
        text = read_text(f"/proc/{pid}/task/{task}/status")
        if text:
            switches[task] = (status_value(text, "voluntary_ctxt_switches") +
                              status_value(text, "nonvoluntary_ctxt_switches"))
            name = (read_text(f"/proc/{pid}/task/{task}/comm") or "?").strip()
            # The main thread runs the toolkit's main loop.
            names[task] = f"{name} (main thread)" if task == str(pid) else name
    return {"cpu": (int(fields[11]) + int(fields[12])) / TICKS, "switches": switches, "names": names,
            "rss": status_value(status, "VmRSS")}


def switches_between(first, last):
    """Context switches of the threads alive at the end, counting a new thread from zero.
    A thread that ended in between takes its count with it, so this is a lower bound."""
    return sum(count - first.get(task, 0) for task, count in last.items())


def switches_by_thread_name(first, last):
    """{thread name: (threads, context switches)} between two samples of one process, the
    busiest first. Threads of one name (a worker pool, WebKit's helpers) are summed."""
    found = {}
    for task, count in last["switches"].items():
        name = last["names"].get(task, "?")
        threads, switches = found.get(name, (0, 0))
        found[name] = (threads + 1, switches + count - first["switches"].get(task, 0))
    return dict(sorted(found.items(), key=lambda item: (-item[1][1], item[0])))


# ---- the measured programs -----------------------------------------------------------

class Subject:
    """A program under measurement: its main process and the processes it started."""

    def __init__(self, label, main_pid):
        self.label = label
        self.main_pid = main_pid
        self.rss_after_warmup = {}

    def processes(self):
        """(row name, pid) pairs: the main process first, then its descendants by name."""
        rows = [(f"{self.label}", self.main_pid)]
        for pid, name in sorted(descendants(self.main_pid)):
            rows.append((f"  {name} [{pid}]", pid))
        return rows


def start_in_session(command, display, home, stack):
    """Starts `command` on a private session bus; both end with `stack`."""
    env = base_environment(display, home)
    bus = SessionBus(env)
    stack.callback(bus.close)
    program = subprocess.Popen(command, env=bus.environment(env), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stack.callback(stop_process, program)
    return program


def start_shell_beside_tray_host(program, display, home):
    """The shell as start_shell runs it, with a StatusNotifierWatcher on its session bus,
    so it shows the StatusNotifierItem tray (each tooltip change is then a D-Bus signal)
    instead of falling back to the XEmbed status icon."""
    os.makedirs(home, exist_ok=True)
    os.chmod(home, 0o700)
    env = dict(base_environment(display, home), QUILLET_TEST_ASSETS="integration")
    bus = SessionBus(env)
    try:
        host = TrayHost(bus.address)
    except BaseException:
        bus.close()
        raise
    shell_run = Shell(program, bus.environment(env), os.path.join(home, "driver.sock"),
                      companions=[bus.close, host.close])
    return shell_run, host


@contextlib.contextmanager
def xembed_tray(display, home):
    """An XEmbed tray panel (trayer) on `display` for as long as the context lasts."""
    host = subprocess.Popen(["trayer", "--edge", "top", "--widthtype", "request", "--height", "32"],
                            env=base_environment(display, home), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        yield host
    finally:
        stop_process(host)


def own_folder(home, name):
    """A private home and runtime folder for one program."""
    folder = os.path.join(home, name)
    os.makedirs(folder, mode=0o700)
    return folder


def build_gtk_baseline(folder):
    program = os.path.join(folder, "baseline-gtk")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk+-3.0"], capture_output=True, text=True,
                           check=True).stdout.split()
    subprocess.run(["cc", "-O2", os.path.join(HERE, "baseline_gtk.c"), "-o", program, *flags], check=True)
    return program


# ---- measuring -----------------------------------------------------------------------

def measure(subjects, seconds):
    """Rows of (subject, row name, cpu %, wake-ups/s, rss growth KiB) over `seconds`, and the
    shell process's wake-ups per second by thread name."""
    plan = [(subject, name, pid) for subject in subjects for name, pid in subject.processes()]
    before = {pid: sample(pid) for _, _, pid in plan}
    started = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - started
    rows = []
    threads = {}
    for subject, name, pid in plan:
        first, last = before[pid], sample(pid)
        if first is None or last is None:
            continue
        if pid == subjects[0].main_pid:
            threads = {thread: (count, switches / elapsed)
                       for thread, (count, switches) in switches_by_thread_name(first, last).items()}
        base_rss = subject.rss_after_warmup.setdefault(pid, first["rss"])
        rows.append((subject, name, 100 * (last["cpu"] - first["cpu"]) / elapsed,
                     switches_between(first["switches"], last["switches"]) / elapsed, last["rss"] - base_rss))
    return rows, threads


def totals(rows, subject):
    mine = [row for row in rows if row[0] is subject]
    return (sum(row[2] for row in mine), sum(row[3] for row in mine), sum(row[4] for row in mine))


def verdict(value, limit):
    return "meets" if value < limit else "MISSES"


def ratio(a, b):
    return f"{a / b:.2f}x" if b > 0 else "n/a (baseline 0)"


def report_threads(threads):
    print(f"\n{'shell process by thread name':44} {'threads':>16} {'wake-ups/s':>11}")
    for name, (count, wakeups) in threads.items():
        print(f"  {name:42} {count:16d} {wakeups:11.2f}")


def report_tooltip_signals(host, before, seconds):
    """Prints the NewToolTip signals the tray host received over the phase; returns the count."""
    now = host.tooltip_signal_count()
    print(f"tray host: {now - before} NewToolTip signals ({(now - before) / seconds:.2f}/s)")
    return now


def report(phase, seconds, rows, shell, baselines):
    print(f"\n== {phase}: {seconds:.0f} s ==")
    print(f"{'process':44} {'CPU % of a core':>16} {'wake-ups/s':>11} {'RSS growth':>12}")
    for subject, name, cpu, wakeups, growth in rows:
        print(f"{name:44} {cpu:16.3f} {wakeups:11.1f} {growth / 1024:+10.2f} MiB")
    shell_cpu, shell_wakeups, shell_growth = totals(rows, shell)
    ui_cpu = next(row[2] for row in rows if row[0] is shell and row[1] == shell.label)
    ui_growth = next(row[4] for row in rows if row[0] is shell and row[1] == shell.label)
    print(f"{'shell with its WebKit processes':44} {shell_cpu:16.3f} {shell_wakeups:11.1f} "
          f"{shell_growth / 1024:+10.2f} MiB")
    print(f"target: shell process CPU under {TARGET_CPU[phase]}% of one core: {ui_cpu:.3f}% "
          f"({verdict(ui_cpu, TARGET_CPU[phase])}); with its WebKit processes {shell_cpu:.3f}% "
          f"({verdict(shell_cpu, TARGET_CPU[phase])})")
    print(f"target: RSS growth after warm-up under {TARGET_RSS_GROWTH_MIB:.0f} MiB: shell process "
          f"{ui_growth / 1024:+.2f} MiB ({verdict(ui_growth / 1024, TARGET_RSS_GROWTH_MIB)}), with its WebKit "
          f"processes {shell_growth / 1024:+.2f} MiB ({verdict(shell_growth / 1024, TARGET_RSS_GROWTH_MIB)})")
    for baseline, compare_with_total in baselines:
        cpu, wakeups, growth = totals(rows, baseline)
        ours = (shell_cpu, shell_wakeups) if compare_with_total else (ui_cpu, next(
            row[3] for row in rows if row[0] is shell and row[1] == shell.label))
        what = "shell with WebKit" if compare_with_total else "shell process"
        print(f"ratio {what} / {baseline.label}: CPU {ratio(ours[0], cpu)}, wake-ups {ratio(ours[1], wakeups)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "main", "desktop", "quillet-time"))
    parser.add_argument("--idle", type=float, default=60, help="seconds measured with no timer running")
    parser.add_argument("--recording", type=float, default=60, help="seconds measured while recording")
    parser.add_argument("--warmup", type=float, default=20,
                        help="seconds between the pages' readiness and the first measurement")
    parser.add_argument("--tray-host", choices=("sni", "xembed"),
                        help="run a tray host: a StatusNotifierWatcher on the shell's bus, or an XEmbed tray")
    options = parser.parse_args()

    with private_home() as home, xvfb_display() as display, tempfile.TemporaryDirectory() as build, \
            contextlib.ExitStack() as stack:
        gtk_baseline = build_gtk_baseline(build)
        tray_host = None
        if options.tray_host == "xembed":
            stack.enter_context(xembed_tray(display, own_folder(home, "tray")))
        if options.tray_host == "sni":
            shell_run, tray_host = start_shell_beside_tray_host(os.path.abspath(options.program), display,
                                                                own_folder(home, "shell"))
        else:
            shell_run = start_shell(os.path.abspath(options.program), display, own_folder(home, "shell"))
        stack.callback(shell_run.stop)
        shell_run.wait_until_ready()
        if tray_host:
            tray_host.wait_for_item()
        shell = Subject("quillet-time", shell_run.process.pid)
        baselines = []
        gtk_run = start_in_session([gtk_baseline], display, own_folder(home, "gtk"), stack)
        baselines.append((Subject("baseline: GTK window + status icon", gtk_run.pid), False))
        if os.access(MINIBROWSER, os.X_OK):
            browser_run = start_in_session([MINIBROWSER, "about:blank"], display, own_folder(home, "browser"), stack)
            baselines.append((Subject("baseline: MiniBrowser, blank page", browser_run.pid), True))
        # The probe page starts a timer to check a round trip; measure from nothing running.
        answer = shell_run.invoke("timer_set_recording", {"recording": False})
        if answer != "null":
            raise RuntimeError(f"could not stop the probe's timer: {answer}")
        print(f"warming up for {options.warmup:.0f} s", flush=True)
        time.sleep(options.warmup)

        subjects = [shell] + [baseline for baseline, _ in baselines]
        signals = tray_host.tooltip_signal_count() if tray_host else 0
        rows, threads = measure(subjects, options.idle)
        report("idle", options.idle, rows, shell, baselines)
        report_threads(threads)
        if tray_host:
            signals = report_tooltip_signals(tray_host, signals, options.idle)

        answer = shell_run.invoke("timer_set_recording", {"recording": True, "label": "Benchmark"})
        if answer != "null":
            raise RuntimeError(f"could not start recording: {answer}")
        rows, threads = measure(subjects, options.recording)
        report("recording", options.recording, rows, shell, baselines)
        report_threads(threads)
        if tray_host:
            report_tooltip_signals(tray_host, signals, options.recording)
    return 0


if __name__ == "__main__":
    sys.exit(main())
