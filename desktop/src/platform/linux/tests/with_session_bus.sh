#!/bin/sh
# Runs a program on a private D-Bus session bus of its own.
set -eu
command -v dbus-run-session >/dev/null 2>&1 || { echo "with_session_bus.sh: dbus-run-session is needed (apt-get install dbus)" >&2; exit 1; }
exec dbus-run-session -- "$@" 2>&1
