#!/usr/bin/python3
"""Start-to-tooltip latency of the desktop companion.

With the same stage as the end-to-end test (Xvfb, private session bus with a tray host,
keyring, the service with its demo records, the real shell signed in as the demo member
with the popover shown), each round:

  * baseline: the raw service round trip of POST /api/time-entries/timer/start for another
    demo person (so the page does not see it), then that timer is stopped;
  * shell: presses "Start" on a favourite in the page and measures until the tray item
    signals NewToolTip with the running timer's tooltip; then stops the timer from the tray
    menu and waits until everything is idle again.

Prints the median and p90 of both, their ratio, the page's own timings of its requests,
and the 150 ms target.

    track_bench.py --shell build/…/quillet-time --service build/…/quillet-service [--rounds 20]
"""
import argparse
import http.client
import json
import os
import statistics
import sys
import time
import urllib.parse
import uuid
from datetime import date

HERE = os.path.dirname(os.path.abspath(__file__))
# Keeps the source folders free of compiled caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "..", "desktop", "testing"))
import harness  # noqa: E402
from harness import Failure, wait_until  # noqa: E402

TARGET_MS = 150.0
BASELINE_NAME = "Morgan Manager"
BASELINE_EMAIL = "manager@demo.quillet.test"


def percentile(values, fraction):
    ordered = sorted(values)
    index = max(0, min(len(ordered) - 1, round(fraction * len(ordered)) - 1))
    return ordered[index]


class RawStarts:
    """POST /timer/start and /timer/stop on one keep-alive connection, as a client would."""

    def __init__(self, origin, token, favourite):
        parts = urllib.parse.urlsplit(origin)
        self.connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
        self.headers = {"Authorization": "Bearer " + token, "Content-Type": "application/json"}
        self.favourite = favourite

    def _post(self, path, body):
        self.connection.request("POST", "/api" + path, body=json.dumps(body), headers=self.headers)
        answer = self.connection.getresponse()
        text = answer.read()
        if answer.status >= 300:
            raise Failure(f"POST {path}: {answer.status} {text[:200]!r}")

    def start_ms(self):
        body = {"project_id": self.favourite["projectId"], "task_id": self.favourite["taskId"],
                "phase_id": self.favourite["phaseId"], "spent_date": date.today().isoformat(),
                "billable": self.favourite["billable"], "notes": self.favourite["notes"],
                "idempotency_key": str(uuid.uuid4())}
        started = time.perf_counter()
        self._post("/time-entries/timer/start", body)
        return (time.perf_counter() - started) * 1000

    def stop(self):
        self._post("/time-entries/timer/stop", {})


# Where the page's time goes, on the page's own clock: from the click until the start
# request was answered, and until the last of the requests it then made was answered.
PAGE_TIMINGS = """
  const api = performance.getEntriesByType('resource').filter((entry) => entry.name.includes('/api/'));
  const start = api.find((entry) => entry.name.endsWith('/time-entries/timer/start'));
  return { start: start ? start.responseEnd - window.__benchClickAt : null,
           settled: Math.max(...api.map((entry) => entry.responseEnd)) - window.__benchClickAt,
           requests: api.length };
"""


def shell_round_ms(stage, item, api, favourite_name):
    """Clicks Start in the page; returns the time until the tooltip shows the timer, and
    the page's own timings."""
    signals = stage.tray.tooltip_signal_count()
    started = time.monotonic()
    stage.driver.run("popover", "performance.clearResourceTimings(); window.__benchClickAt = performance.now();"
                                f"await clickOn('button', {json.dumps(favourite_name)});")
    # The first NewToolTip that leaves the tooltip recording marks the change.
    while True:
        arrived = stage.tray.wait_tooltip_signal_after(signals, timeout=30)
        if stage.tray.tooltip(item)[1] != "Quillet Time":
            break
        signals += 1
    elapsed = (arrived - started) * 1000
    page = stage.driver.run("popover", PAGE_TIMINGS)
    # Stop from the tray and wait until the page, the tray and the service all agree.
    menu = stage.tray.menu(item)
    stage.tray.click_menu_item(item, menu[0]["id"])
    wait_until("the timer to stop", lambda: api.call("GET", "/time-entries/timer/current") is None)
    wait_until("the tooltip to go idle", lambda: stage.tray.tooltip(item)[1] == "Quillet Time")
    stage.driver.run("popover", "await findByRole('status', 'No timer running');"
                                f"await waitFor('Start', () => allByRole('button', {json.dumps(favourite_name)}).find((b) => !b.disabled));")
    return elapsed, page


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--origin", default="http://127.0.0.1:18765")
    parser.add_argument("--rounds", type=int, default=20)
    options = parser.parse_args()

    with harness.Stage(options.shell, options.service, options.origin) as stage:
        item = stage.tray.wait_for_item()
        harness.show_popover(stage, item)
        harness.sign_in_through_desktop_flow(stage, report=lambda line: None)
        harness.wait_for_track_page(stage)
        api = harness.ServiceApi(options.origin, harness.browser_session_token(
            options.origin, harness.MEMBER_NAME, harness.MEMBER_EMAIL))
        favourite = next(f for f in api.call("GET", "/favourites") if f["label"] and not f["defaultDurationSeconds"])
        favourite_name = "Start favourite: " + favourite["label"]

        baseline_token = harness.browser_session_token(options.origin, BASELINE_NAME, BASELINE_EMAIL)
        baseline_api = harness.ServiceApi(options.origin, baseline_token)
        raw = RawStarts(options.origin, baseline_token, baseline_api.call("GET", "/favourites")[0])

        # One unmeasured round of each warms the page's code paths and the service's caches.
        raw.start_ms()
        raw.stop()
        shell_round_ms(stage, item, api, favourite_name)

        shell_ms, raw_ms, pages = [], [], []
        for _ in range(options.rounds):
            raw_ms.append(raw.start_ms())
            raw.stop()
            elapsed, page = shell_round_ms(stage, item, api, favourite_name)
            shell_ms.append(elapsed)
            pages.append(page)

    shell_median, shell_p90 = statistics.median(shell_ms), percentile(shell_ms, 0.9)
    raw_median, raw_p90 = statistics.median(raw_ms), percentile(raw_ms, 0.9)
    print(f"desktop-track bench: {options.rounds} rounds, loopback service, Xvfb, load average "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"{'measure':<44}{'median_ms':>10}{'p90_ms':>10}")
    print(f"{'click Start in page -> tray NewToolTip':<44}{shell_median:>10.1f}{shell_p90:>10.1f}")
    print(f"{'POST /api/time-entries/timer/start (raw)':<44}{raw_median:>10.1f}{raw_p90:>10.1f}")
    print(f"{'ratio shell / raw':<44}{shell_median / raw_median:>10.1f}{shell_p90 / raw_p90:>10.1f}")
    answered = [page["start"] for page in pages if page["start"] is not None]
    settled = [page["settled"] for page in pages]
    print(f"{'  in page: click -> start answered':<44}{statistics.median(answered):>10.1f}{percentile(answered, 0.9):>10.1f}")
    print(f"{'  in page: click -> last refresh answered':<44}{statistics.median(settled):>10.1f}{percentile(settled, 0.9):>10.1f}")
    print(f"  requests the page made per start: {sorted(set(page['requests'] for page in pages))}")
    for name, value in (("median", shell_median), ("p90", shell_p90)):
        verdict = "met" if value < TARGET_MS else "NOT met"
        print(f"target click -> tooltip {name} < {TARGET_MS:.0f} ms: {verdict}")
    print("shell rounds (ms): " + " ".join(f"{value:.0f}" for value in shell_ms))
    return 0


if __name__ == "__main__":
    sys.exit(main())
