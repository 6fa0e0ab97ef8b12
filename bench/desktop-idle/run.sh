#!/bin/sh
# Builds and runs the idle-cost benchmark: the shell's once-a-second tray tick and
# 15-second idle poll while nothing happens, against the floor of that work.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${TMPDIR:-/tmp}/quillet-bench-desktop-idle
mkdir -p "$out"
c++ -std=c++20 -O2 -DNDEBUG -I"$root/desktop/src" \
  "$root/bench/desktop-idle/idle_cost.cpp" \
  "$root/desktop/src/tray/tray_controller.cpp" "$root/desktop/src/tray/tray_model.cpp" \
  "$root/desktop/src/idle/idle_monitor.cpp" "$root/desktop/src/core/manual_clock.cpp" \
  -pthread -o "$out/idle_cost"
"$out/idle_cost" "$@"
