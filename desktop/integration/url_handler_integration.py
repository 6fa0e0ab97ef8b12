#!/usr/bin/python3
"""The quillettime:// registration written by scripts/install-url-handler.sh starts the
program it was given, with the link as its one argument, whatever characters the
program's path holds.

Each case installs a small stand-in program at a path with spaces, quotes, "$", "%",
backticks or backslashes. The entry's Exec line is read back by the Desktop Entry
format's rules (GLib's key-file string, then the quoting rules, then field codes), and
where GIO accepts the entry it launches it with a link and the test reads the arguments
the stand-in recorded. (GIO looks for the program before it expands "%%" to "%", so it
refuses an entry whose path holds a "%", although the line follows the format.)

    url_handler_integration.py <path to install-url-handler.sh>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

LINK = "quillettime://auth?code=a%2Bb&state=x"

# Folder names a user might have, and ones a shell or a launcher would misread.
FOLDERS = [
    "plain",
    "with spaces",
    'say "hi"',
    "it's mine",
    "cost $HOME and ${USER}",
    "100% done %u %f",
    "back`tick`",
    "back\\slash \\\\ and \\n",
    "semi;colon & pipe | <angle>",
]


def split_exec(value):
    """Splits an Exec value (string escapes already undone) by the format's quoting rules:
    an argument with a reserved character is double-quoted, and inside the quotes '"',
    '`', '$' and '\\' are written with a backslash before them."""
    words, at = [], 0
    while at < len(value):
        if value[at] == " ":
            at += 1
        elif value[at] == '"':
            word, at = "", at + 1
            while True:
                if at >= len(value):
                    raise ValueError("a quoted argument is not closed")
                char = value[at]
                if char == "\\":
                    following = value[at + 1:at + 2]
                    if following not in ('"', "`", "$", "\\"):
                        raise ValueError(f"a backslash before {following!r} in a quoted argument")
                    word, at = word + following, at + 2
                elif char == '"':
                    at += 1
                    break
                elif char in "`$":
                    raise ValueError(f"{char!r} without a backslash in a quoted argument")
                else:
                    word, at = word + char, at + 1
            words.append(word)
        else:
            end = value.find(" ", at)
            end = len(value) if end < 0 else end
            word = value[at:end]
            if any(char in word for char in "\t\n\"'\\><~|&;$*?#()`"):
                raise ValueError(f"a reserved character in the unquoted argument {word!r}")
            words.append(word)
            at = end
    return words


def exec_arguments(entry):
    """The Exec line's arguments as the format defines them, with "%%" made "%"; any
    other field code inside an argument is shown as such."""
    keys = GLib.KeyFile()
    keys.load_from_file(entry, GLib.KeyFileFlags.NONE)
    words = split_exec(keys.get_string("Desktop Entry", "Exec"))
    return [word if word == "%u" else
            re.sub(r"%(.)", lambda code: "%" if code.group(1) == "%" else f"<field code %{code.group(1)}>", word)
            for word in words]


def install(script, program, home):
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
    # Keep the script from changing the machine's own defaults.
    env["PATH"] = "/usr/bin:/bin"
    subprocess.run(["bash", script, program], env=env, check=True, capture_output=True)
    return os.path.join(home, "data", "applications", "com.quillet.time.desktop")


def launch(entry, program):
    """Launches the entry through GIO with the link; the stand-in's recorded arguments."""
    try:
        info = Gio.DesktopAppInfo.new_from_filename(entry)
    except TypeError:  # GIO refused the entry
        return None
    info.launch_uris([LINK], None)
    record = os.path.join(os.path.dirname(program), "arguments")
    deadline = time.monotonic() + 30
    while not os.path.exists(record + ".done"):
        if time.monotonic() > deadline:
            return []
        time.sleep(0.02)
    with open(record, "rb") as recorded:
        return [word.decode() for word in recorded.read().split(b"\0")[:-1]]


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    script = os.path.abspath(sys.argv[1])
    failures = 0
    for folder in FOLDERS:
        root = tempfile.mkdtemp(prefix="quillet-url-")
        try:
            directory = os.path.join(root, folder)
            os.makedirs(directory)
            program = os.path.join(directory, "quillet time")
            with open(program, "w", encoding="utf-8") as stand_in:
                stand_in.write('#!/bin/sh\nhere=$(dirname "$0")\n'
                               'printf "%s\\0" "$0" "$@" > "$here/arguments"\n: > "$here/arguments.done"\n')
            os.chmod(program, 0o755)
            entry = install(script, program, os.path.join(root, "home"))
            line = next(text for text in open(entry, encoding="utf-8") if text.startswith("Exec="))
            problems = []
            try:
                if (words := exec_arguments(entry)) != [program, "%u"]:
                    problems.append(f"read back as {words!r}")
            except (GLib.Error, ValueError) as error:
                problems.append(f"cannot be read back: {getattr(error, 'message', error)}")
            if "%" not in folder:
                if (started := launch(entry, program)) != [program, LINK]:
                    problems.append(f"GIO started {started!r}")
            if problems:
                failures += 1
                print(f"FAILED - {folder!r}: {'; '.join(problems)}; {line.strip()}", file=sys.stderr, flush=True)
            else:
                print(f"ok - {folder!r}: {line.strip()}", flush=True)
        finally:
            shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
