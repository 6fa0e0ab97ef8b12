#!/usr/bin/python3
"""The desktop companion end to end: the real shell with the web client it embeds, the real
service with its demo records, a StatusNotifierItem host on a private session bus.

1. The shell registers its tray item with the test's watcher; before sign-in the menu has
   no favourites.
2. Sign-in through the desktop hand-off: the page's button opens the system browser (a
   recording stand-in), the test follows the provider's sign-in like a browser, launches the
   program a second time with the quillettime:// link, and the companion shows the Track page.
3. Starting a favourite in the page makes the tray tooltip tick and the menu offer
   Stop “<label>”; choosing that item through DBusMenu stops the timer at the service.
4. Idle: with the threshold set to 1 minute in the companion's settings, an idle reading of
   59 s raises nothing and one of 75 s raises the prompt; "Discard idle time" leaves the
   stopped entry without the time from the last input to the answer, and a new timer running.
5. Restart: the service issues access tokens that expire after a few seconds; the shell is
   ended and started again once the companion's token has expired, and both of its windows
   renew the session together: the companion stays signed in and can stop the timer.

    companion_e2e.py --shell quillet-time --service quillet-service --idle-preload lib.so
                     --origin http://127.0.0.1:18765
"""
import argparse
import json
import os
import re
import sys
import time
from datetime import date, datetime, timezone

# Keeps the source folders free of compiled caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
import harness  # noqa: E402
from harness import Failure, expect, wait_until  # noqa: E402

LEFT_QUOTE = "\u201c"
RIGHT_QUOTE = "\u201d"
TOOLTIP_RECORDING = re.compile(r"^Quillet Time \u2014 \d+:\d\d$")
IDLE_SENTENCE = re.compile(r"^You\u2019ve been idle for (\d+):(\d\d)\. Keep this time, or discard it\?$")
# Where the demo people live (their stored time zone). The shell, whose page decides what
# "today" is, and this script run there too, as a person's own computer would: in another zone
# a timer started with a favourite's two hours can begin before the people's midnight and end
# after it, and the service rightly splits it into two days.
PEOPLE_TIME_ZONE = "Australia/Sydney"
# Short-lived access tokens, so the test meets expiry and renewal within its run.
ACCESS_TOKEN_SECONDS = 20


def labels(menu):
    return [entry["label"] if entry["type"] != "separator" else "---" for entry in menu]


def running_label(favourite):
    return " \u00b7 ".join(name for name in (favourite["projectName"], favourite["phaseName"], favourite["taskName"]) if name)


def page_status(stage):
    return stage.driver.run("popover", """
      const status = await findByRole('status', /^(Recording|No timer running)$/);
      return nameOf(status);
    """)


def idle_prompt(stage):
    """The idle prompt's sentence, or None when it is not shown."""
    return stage.driver.run("popover", """
      const prompt = allByRole('alert').find((el) => nameOf(el).startsWith('You\u2019ve been idle'));
      return prompt ? squash(prompt.querySelector('p').textContent) : null;
    """)


def tooltip_text(stage, item, accept, what, timeout=harness.WAIT):
    """Waits until the tray tooltip's text satisfies accept() and returns it."""
    return wait_until(what, lambda: (lambda text: text if accept(text) else None)(stage.tray.tooltip(item)[1]), timeout)


def seconds_since(instant_text):
    started = datetime.fromisoformat(instant_text.replace("Z", "+00:00"))
    return (datetime.now(timezone.utc) - started).total_seconds()


def check_tray_before_sign_in(stage):
    item = stage.tray.wait_for_item()
    expect(re.fullmatch(r"org\.kde\.StatusNotifierItem-\d+-\d+", item) is not None,
           f"the shell registered its tray item with the watcher ({item})")
    expect(stage.tray.item_property(item, "Title") == "Quillet Time", "the tray item is titled Quillet Time")
    menu = stage.tray.menu(item)
    expect(labels(menu) == ["No favourites available", "---", "Open Quillet Time", "Quit"] and not menu[0]["enabled"],
           f"before sign-in the tray menu offers no favourites ({labels(menu)})")
    return item


def sign_in(stage, item):
    harness.show_popover(stage, item)
    expect(len(stage.visible_windows()) == 1, "a click on the tray icon shows the popover")
    heading = stage.driver.run("popover", "return nameOf(await findByRole('heading', 'Sign in to track your time'));")
    expect(heading == "Sign in to track your time", "the popover shows the desktop sign-in page")
    sheets = stage.driver.run("popover", "return [...document.styleSheets].map((sheet) => [sheet.href, sheet.cssRules.length]);")
    expect(sheets and all(rules > 0 for _href, rules in sheets), f"the page's style sheets apply ({sheets})")

    harness.sign_in_through_desktop_flow(stage, report=lambda line: print("ok -", line, flush=True))
    page = harness.wait_for_track_page(stage)
    expect(page["status"] == "No timer running", f"the companion is signed in and shows the Track page ({page})")


def check_favourites_in_menu(stage, item, favourites):
    def settled():
        menu = stage.tray.menu(item)
        return menu if menu[0]["label"] == "Start a favourite:" else None

    menu = wait_until("the companion to send its favourites to the tray", settled)
    starts = menu[1:1 + len(favourites)]
    expect(not menu[0]["enabled"], "the menu's first item reads Start a favourite: and is greyed out")
    expect(len(favourites) == 3 and all(
        entry["label"].startswith("Start " + LEFT_QUOTE) and entry["label"].endswith(RIGHT_QUOTE)
        and favourite["projectName"] in entry["label"] and entry["enabled"]
        for entry, favourite in zip(starts, favourites)),
        f"the menu offers the three favourites in order, enabled ({labels(starts)})")
    expect(labels(menu)[1 + len(favourites):] == ["---", "Open Quillet Time", "Quit"],
           "the menu ends with a separator, Open Quillet Time and Quit")


def start_and_stop_from_tray(stage, item, api, favourite):
    clicked = stage.driver.run("popover", f"return await clickOn('button', {json.dumps('Start favourite: ' + favourite['label'])});")
    expect(clicked == "Start favourite: " + favourite["label"], f"clicked {clicked!r} in the page")

    running = wait_until("the timer to run at the service", lambda: api.call("GET", "/time-entries/timer/current"))
    expect(running["projectId"] == favourite["projectId"] and running["taskId"] == favourite["taskId"]
           and running["phaseId"] == favourite["phaseId"] and running["isRunning"],
           "the service runs a timer on the favourite's project, phase and activity")

    text = tooltip_text(stage, item, TOOLTIP_RECORDING.match, "the tooltip to show the running timer")
    expect(TOOLTIP_RECORDING.match(text) is not None, f"the tray tooltip shows the running timer ({text!r})")
    label = running_label(favourite)
    menu = stage.tray.menu(item)
    stop_text = "Stop " + LEFT_QUOTE + label + RIGHT_QUOTE
    expect(menu[0]["label"] == stop_text and menu[0]["enabled"],
           f"the menu's first item reads {stop_text} and is enabled ({menu[0]['label']!r})")
    expect(all(not entry["enabled"] for entry in menu[1:4]), "the favourites are greyed out while recording")
    expect(page_status(stage) == "Recording", "the page shows Recording")

    later = tooltip_text(stage, item, lambda tip: tip != text, "the tooltip to tick", timeout=10)
    expect(TOOLTIP_RECORDING.match(later) is not None, f"the tooltip ticks on while recording ({text!r} then {later!r})")

    stage.tray.click_menu_item(item, menu[0]["id"])
    wait_until("the timer to stop at the service", lambda: api.call("GET", "/time-entries/timer/current") is None)
    today = date.today().isoformat()
    entries = api.call("GET", f"/time-entries?from={today}&to={today}")
    stopped = next((entry for entry in entries if entry["id"] == running["id"]), None)
    expect(stopped is not None and not stopped["isRunning"] and stopped["hoursSeconds"] >= 0,
           "choosing the Stop item stopped the entry at the service")
    text = tooltip_text(stage, item, lambda tip: not TOOLTIP_RECORDING.match(tip), "the tooltip to stop counting")
    expect(text == "Quillet Time", f"the tooltip reads Quillet Time again ({text!r})")
    expect(stage.tray.menu(item)[0]["label"] == "Start a favourite:", "the menu offers the favourites again")
    expect(wait_until("the page to show no timer", lambda: page_status(stage) == "No timer running"),
           "the page shows No timer running")


def set_idle_threshold_in_settings(stage, minutes):
    chosen = stage.driver.run("popover", f"""
      await clickOn('button', 'Settings');
      const select = await findByRole('combobox', 'Ask about idle time after');
      setValue(select, {json.dumps(str(minutes))});
      await waitFor('the choice to stick', () => select.value === {json.dumps(str(minutes))});
      const text = select.selectedOptions[0].textContent;
      await clickOn('button', 'Done');
      await findByRole('heading', 'Favourites');
      return text;
    """)
    expect(chosen == "1 minute", f"the companion's settings set the idle threshold to {chosen!r}")


def discard_idle_time(stage, item, api, favourite):
    before_start = time.monotonic()
    stage.driver.run("popover", f"return await clickOn('button', {json.dumps('Start favourite: ' + favourite['projectName'])});")
    running = wait_until("the timer to run at the service", lambda: api.call("GET", "/time-entries/timer/current"))
    after_start = time.monotonic()
    default_seconds = favourite["defaultDurationSeconds"]
    expect(running["projectId"] == favourite["projectId"] and default_seconds and
           abs(seconds_since(running["timerStartedAt"]) - default_seconds) < 60,
           f"the favourite's timer runs with its default {default_seconds} s already counted")
    tooltip_text(stage, item, TOOLTIP_RECORDING.match, "the tray to show the running timer")

    readings_before = len(stage.idle_readings())
    stage.set_idle_ms(59000)
    wait_until("the idle monitor to read 59 s", lambda: 59000 in stage.idle_readings()[readings_before:], timeout=40)
    # The reading is logged just before the monitor decides; an event it raised would reach
    # the page within milliseconds, so a short settle shows that none came.
    time.sleep(1)
    expect(idle_prompt(stage) is None, "59 s idle under a 1 minute threshold raises no prompt")

    before_idle = time.monotonic()
    stage.set_idle_ms(75000)
    sentence = wait_until("the idle prompt", lambda: idle_prompt(stage), timeout=40)
    prompted = time.monotonic()
    shown = IDLE_SENTENCE.match(sentence or "")
    idle_shown = int(shown.group(1)) * 60 + int(shown.group(2)) if shown else -1
    # The figure counts on from the last input, so it is 75 s or a little more when read.
    expect(75 <= idle_shown <= 75 + int(prompted - before_idle) + 2, f"75 s idle shows the prompt ({sentence!r})")

    before_discard = time.monotonic()
    stage.driver.run("popover", "await clickOn('button', 'Discard idle time');")
    wait_until("the prompt to close", lambda: idle_prompt(stage) is None)
    replacement = wait_until("a new timer", lambda: (lambda now: now if now and now["id"] != running["id"] else None)(
        api.call("GET", "/time-entries/timer/current")))
    after_discard = time.monotonic()
    stage.set_idle_ms(0)

    today = date.today().isoformat()
    stopped = next(entry for entry in api.call("GET", f"/time-entries?from={today}&to={today}") if entry["id"] == running["id"])
    # The idle period runs from the last input (75 s before the reading that raised the
    # prompt) to the answer, and is cut from the entry; the moments between the answer and
    # the stop reaching the service are the person's, back at work, and stay on the entry.
    # So the entry ends at the last input plus at most the time the discard took.
    lowest = default_seconds + int(before_idle - after_start) - 75 - 2
    highest = default_seconds + int(prompted - before_start) - 75 + int(after_discard - before_discard) + 2
    expect(not stopped["isRunning"] and lowest <= stopped["hoursSeconds"] <= highest,
           f"the stopped entry keeps its time up to the last input and the discard ({stopped['hoursSeconds']} s, "
           f"expected {lowest}..{highest})")
    expect(replacement["isRunning"] and replacement["projectId"] == favourite["projectId"]
           and replacement["taskId"] == favourite["taskId"] and replacement["phaseId"] == favourite["phaseId"],
           "a new timer runs on the same project, phase and activity")
    expect(seconds_since(replacement["timerStartedAt"]) < (after_discard - before_discard) + 5,
           "the new timer counts from the discard, with no idle time carried over")
    return replacement


def stays_signed_in_across_a_restart(stage, api, replacement):
    """Both windows meet an expired access token at once after the restart; the refresh
    must happen once, so the rotated refresh token is never seen twice and the session
    survives."""
    time.sleep(ACCESS_TOKEN_SECONDS + 1)
    stage.restart_shell()
    for window in ("popover", "main"):
        page = harness.wait_for_track_page(stage, window)
        expect(page["status"] == "Recording", f"after the restart the {window} window is signed in and shows the running timer ({page})")
    time.sleep(ACCESS_TOKEN_SECONDS + 1)
    stage.driver.run("popover", "await clickOn('button', 'Stop timer');")
    wait_until("the timer to stop at the service", lambda: api.call("GET", "/time-entries/timer/current") is None)
    expect(wait_until("the page to show no timer", lambda: page_status(stage) == "No timer running"),
           f"once its token expired again the companion renewed it and stopped the timer {replacement['id']}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shell", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--idle-preload", required=True)
    parser.add_argument("--origin", default="http://127.0.0.1:18765")
    options = parser.parse_args()
    # Every program the stage starts inherits this environment, the shell included.
    os.environ["TZ"] = PEOPLE_TIME_ZONE
    time.tzset()

    stage = harness.Stage(options.shell, options.service, options.origin, idle_preload=options.idle_preload,
                          service_options=["--access-token-ttl", str(ACCESS_TOKEN_SECONDS)])
    try:
        with stage:
            item = check_tray_before_sign_in(stage)
            sign_in(stage, item)
            api = harness.browser_session(options.origin, harness.MEMBER_NAME, harness.MEMBER_EMAIL)
            favourites = api.call("GET", "/favourites")
            check_favourites_in_menu(stage, item, favourites)
            labelled = next(favourite for favourite in favourites if favourite["label"] and not favourite["defaultDurationSeconds"])
            start_and_stop_from_tray(stage, item, api, labelled)
            set_idle_threshold_in_settings(stage, 1)
            with_default = next(favourite for favourite in favourites
                                if not favourite["label"] and favourite["defaultDurationSeconds"])
            replacement = discard_idle_time(stage, item, api, with_default)
            stays_signed_in_across_a_restart(stage, api, replacement)
            expect(stage.shell.running(), "the shell is still running")
        return 0
    except Failure as failure:
        print("FAILED -", failure, file=sys.stderr)
        if stage.shell_log:
            print("shell output:\n" + stage.shell_log.tail(), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
