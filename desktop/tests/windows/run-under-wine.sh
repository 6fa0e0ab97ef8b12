#!/usr/bin/env bash
# Runs cross-built Windows test executables under Wine, headless.
#   run-under-wine.sh start STATE   fresh Wine prefix + private Xvfb display, kept in STATE
#   run-under-wine.sh run STATE EXE [ARGS...]   runs EXE in that session
#   run-under-wine.sh stop STATE    ends the session's wineserver and Xvfb, removes the prefix
# Creating a prefix takes seconds, so CTest creates one per run (a fixture) and every case
# reuses it. A case run without "start" first gets a session of its own.
set -euo pipefail

wine_loader() {
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then echo "$candidate"; return; fi
  done
  echo "run-under-wine: Wine is not installed (Debian packages wine, wine64)" >&2
  exit 1
}
wine_server() {
  for candidate in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver "$(command -v wineserver || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then echo "$candidate"; return; fi
  done
}

export WINEDEBUG=-all
# No Mono or Gecko installer prompts while the prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml="

start_session() {
  local state=$1
  stop_session "$state" 2>/dev/null || true
  mkdir -p "$state"
  local prefix
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/quillet-wine.XXXXXX")
  echo "$prefix" >"$state/prefix"
  # A display of our own: Xvfb picks a free number and writes it to fd 3.
  local display_file="$state/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 1 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$display_file" ]; then
    echo "run-under-wine: Xvfb did not start" >&2
    exit 1
  fi
  local started=$SECONDS
  DISPLAY=":$(tr -d '[:space:]' <"$display_file")" WINEPREFIX="$prefix" "$(wine_loader)" wineboot --init >/dev/null 2>&1
  echo "run-under-wine: prefix $prefix ready in $((SECONDS - started)) s" >&2
}

stop_session() {
  local state=$1
  [ -d "$state" ] || return 0
  if [ -f "$state/prefix" ]; then
    local prefix
    prefix=$(cat "$state/prefix")
    local server
    server=$(wine_server)
    if [ -n "$server" ] && [ -d "$prefix" ]; then
      WINEPREFIX="$prefix" "$server" -k 2>/dev/null || true
      WINEPREFIX="$prefix" "$server" -w 2>/dev/null || true
    fi
    case "$prefix" in
      */quillet-wine.*) rm -rf "$prefix" ;;
    esac
  fi
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
  fi
  rm -rf "$state"
}

run_in_session() {
  local state=$1; shift
  local own=
  if [ ! -f "$state/prefix" ]; then
    state=$(mktemp -d "${TMPDIR:-/tmp}/quillet-wine-state.XXXXXX")
    own=$state
    start_session "$state"
  fi
  local exe=$1; shift
  if [ ! -f "$exe" ]; then
    echo "run-under-wine: $exe is missing; build the Windows tree first (see desktop/README-windows.md)" >&2
    [ -z "$own" ] || stop_session "$own"
    exit 1
  fi
  local status=0
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/quillet-wine-log.XXXXXX")
  DISPLAY=":$(tr -d '[:space:]' <"$state/display")" WINEPREFIX="$(cat "$state/prefix")" \
    "$(wine_loader)" "$exe" "$@" 2>&1 | tee "$log" || status=$?
  # A filter that selects nothing would pass without testing anything.
  if [ "$status" = 0 ] && grep -q '^\[==========\] 0 tests from' "$log"; then
    echo "run-under-wine: no test matched $*; is the library under test part of the Windows build?" >&2
    status=1
  fi
  # Nor may one suite of a filter: a suite left out of the build would go unnoticed while
  # the others run. Each positive "<suite>.*" pattern must have run at least one test.
  if [ "$status" = 0 ]; then
    local argument pattern suite
    local -a patterns
    for argument in "$@"; do
      [[ "$argument" == --gtest_filter=* ]] || continue
      argument=${argument#--gtest_filter=}
      IFS=':' read -ra patterns <<<"${argument%%-*}"
      for pattern in "${patterns[@]}"; do
        suite=${pattern%.\*}
        [[ "$pattern" == "$suite.*" && "$suite" =~ ^[A-Za-z0-9_]+$ ]] || continue
        if ! grep -qE "^\[----------\] [0-9]+ tests? from $suite \(" "$log"; then
          echo "run-under-wine: no test of $suite ran; is its source part of the Windows build?" >&2
          status=1
        fi
      done
    done
  fi
  rm -f "$log"
  [ -z "$own" ] || stop_session "$own"
  return $status
}

# Starts the shell EXE built with the stand-in web host, waits until it reports its
# windows (the single instance is held by then), and launches it a second time with a
# sign-in link: the second launch must hand over and exit 0 at once while the first keeps
# running. The first is ended afterwards. A build with WebView2 is checked for its report
# of the missing runtime instead (missing_runtime_smoke).
# Given the test program as HOLDER_EXE, it then checks that a launch whose hand-over fails
# exits with status 1.
smoke_in_session() {
  local state=$1 exe=$2 holder_exe=${3:-}
  [ -f "$state/prefix" ] || { echo "run-under-wine: smoke needs a started session" >&2; exit 1; }
  export DISPLAY=":$(tr -d '[:space:]' <"$state/display")" WINEPREFIX="$(cat "$state/prefix")"
  if [ -f "$(dirname "$exe")/WebView2Loader.dll" ]; then
    missing_runtime_smoke "$exe" "$holder_exe"
    return
  fi
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/quillet-wine-smoke.XXXXXX")
  "$(wine_loader)" "$exe" >"$log" 2>&1 &
  local first=$! status=0
  for _ in $(seq 1 600); do
    grep -q '^\[window\] popover' "$log" && break
    kill -0 "$first" 2>/dev/null || break
    sleep 0.1
  done
  if ! kill -0 "$first" 2>/dev/null || ! grep -q '^\[window\] popover' "$log"; then
    echo "run-under-wine: the first instance did not come up" >&2
    status=1
  elif ! timeout 30 "$(wine_loader)" "$exe" "quillettime://auth/callback?code=smoke"; then
    echo "run-under-wine: the second launch did not hand over and exit" >&2
    status=1
  elif ! kill -0 "$first" 2>/dev/null; then
    echo "run-under-wine: the first instance ended after the second launch" >&2
    status=1
  fi
  kill "$first" 2>/dev/null || true
  wait "$first" 2>/dev/null || true
  grep -v diskperf "$log" >&2 || true
  rm -f "$log"
  if [ "$status" = 0 ] && [ -n "$holder_exe" ]; then
    hand_over_fails "$exe" "$holder_exe" || status=1
  fi
  return $status
}

# A build with WebView2 (its loader beside the executable) under Wine, which has no
# WebView2 runtime: the first launch must say that the runtime is missing and end by
# itself with status 1, without a window or a crash.
missing_runtime_smoke() {
  local exe=$1 holder_exe=$2 log status=0 code=0
  log=$(mktemp "${TMPDIR:-/tmp}/quillet-wine-smoke.XXXXXX")
  timeout 60 "$(wine_loader)" "$exe" >"$log" 2>&1 || code=$?
  if [ "$code" != 1 ]; then
    echo "run-under-wine: without a WebView2 runtime the shell exited with $code instead of 1" >&2
    status=1
  fi
  if ! grep -q 'needs the Microsoft Edge WebView2 Runtime, which is not installed' "$log"; then
    echo "run-under-wine: the shell did not report the missing WebView2 runtime" >&2
    status=1
  fi
  if grep -q 'this build was made without WebView2' "$log"; then
    echo "run-under-wine: the shell was linked with the stand-in web host" >&2
    status=1
  fi
  grep -v diskperf "$log" >&2 || true
  rm -f "$log"
  if [ "$status" = 0 ] && [ -n "$holder_exe" ]; then
    hand_over_fails "$exe" "$holder_exe" || status=1
  fi
  return $status
}

# A launch that cannot hand over (the lock is held by a process that never answers) must
# end with an error instead of starting as a second running instance.
hand_over_fails() {
  local exe=$1 holder_exe=$2 holder_log status=0 code=0
  holder_log=$(mktemp "${TMPDIR:-/tmp}/quillet-wine-holder.XXXXXX")
  "$(wine_loader)" "$holder_exe" --hold-instance-lock com.quillet.time >"$holder_log" 2>&1 &
  local holder=$!
  for _ in $(seq 1 600); do
    grep -q '^holding' "$holder_log" && break
    kill -0 "$holder" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^holding' "$holder_log"; then
    echo "run-under-wine: the lock holder did not start" >&2
    cat "$holder_log" >&2
    status=1
  else
    timeout 60 "$(wine_loader)" "$exe" "quillettime://auth/callback?code=lost" || code=$?
    if [ "$code" != 1 ]; then
      echo "run-under-wine: a launch whose hand-over failed exited with $code instead of 1" >&2
      status=1
    fi
  fi
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  rm -f "$holder_log"
  return $status
}

command=${1:-}
case "$command" in
  start) start_session "$2" ;;
  stop) stop_session "$2" ;;
  run) shift; run_in_session "$@" ;;
  smoke) smoke_in_session "$2" "$3" "${4:-}" ;;
  *) echo "usage: $0 start|run|smoke|stop STATE [EXE ARGS...|EXE [HOLDER_EXE]]" >&2; exit 2 ;;
esac
