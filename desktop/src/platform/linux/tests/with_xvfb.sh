#!/bin/sh
# Runs a program against a private virtual X server.
set -eu
command -v xvfb-run >/dev/null 2>&1 || { echo "with_xvfb.sh: xvfb-run is needed (apt-get install xvfb xauth)" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 640x480x24" "$@" 2>&1
