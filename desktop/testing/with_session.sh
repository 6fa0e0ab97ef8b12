#!/bin/sh
# Runs a test program in a private session, so it never touches the user's own display,
# session bus or keyring:
#   --xvfb            on a virtual X server of its own (DISPLAY)
#   --session-bus     on a D-Bus session bus of its own (DBUS_SESSION_BUS_ADDRESS)
#   --secret-service  on such a bus with an unlocked throw-away GNOME Keyring
# The program gets a temporary home and runtime folder. The bus listens in that folder
# rather than in /tmp, and the folder is removed when the program ends, fails or is
# interrupted. Standard error goes to standard output, as CTest shows it.
#
#   with_session.sh [--xvfb] [--session-bus] [--secret-service] [--] program [arguments]
set -eu

usage() {
  echo "usage: with_session.sh [--xvfb] [--session-bus] [--secret-service] [--] program [arguments]" >&2
  exit 2
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || {
      echo "with_session.sh: $tool is needed (apt-get install xvfb dbus gnome-keyring)" >&2
      exit 1
    }
  done
}

xvfb=no
bus=no
keyring=no
while [ $# -gt 0 ]; do
  case $1 in
    --xvfb) xvfb=yes ;;
    --session-bus) bus=yes ;;
    --secret-service) bus=yes keyring=yes ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
  shift
done
[ $# -gt 0 ] || usage

folder=$(mktemp -d)
xvfb_pid=
bus_pid=
child=
cleanup() {
  status=$?
  trap - EXIT HUP INT TERM
  for pid in $child $bus_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$folder"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

export HOME="$folder/home" XDG_RUNTIME_DIR="$folder/run" XDG_CONFIG_HOME="$folder/home/config" \
  XDG_DATA_HOME="$folder/home/data" XDG_CACHE_HOME="$folder/home/cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$folder" "$XDG_RUNTIME_DIR"

# Each server reports where it listens through a pipe of its own, once it is listening; a
# server that fails closes the pipe and the read gets nothing.

if [ "$xvfb" = yes ]; then
  need Xvfb
  # -displayfd picks a free display number, so parallel runs never share a server.
  mkfifo "$folder/display"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$folder/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r number <"$folder/display" || true
  [ -n "${number:-}" ] || { echo "with_session.sh: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$number"
fi

if [ "$bus" = yes ]; then
  need dbus-daemon
  mkfifo "$folder/address"
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$folder/bus" --print-address=3 \
    3>"$folder/address" >/dev/null 2>&1 &
  bus_pid=$!
  read -r address <"$folder/address" || true
  [ -n "${address:-}" ] || { echo "with_session.sh: dbus-daemon did not start" >&2; exit 1; }
  export DBUS_SESSION_BUS_ADDRESS="$address"
fi

if [ "$keyring" = yes ]; then
  need gnome-keyring-daemon
  # It creates the login keyring with the password it reads and unlocks it, and leaves
  # once the bus has gone.
  printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # Its daemon takes the secrets name a moment after the command returns.
  tries=0
  until dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || { echo "with_session.sh: the keyring did not start" >&2; exit 1; }
    sleep 0.05
  done
fi

# In the background, so a signal reaches the traps at once rather than when it ends.
"$@" 2>&1 &
child=$!
set +e
wait "$child"
status=$?
child=
exit "$status"
