#!/usr/bin/env bash
# Load figures for the service: GET /api/orgs/me and an authenticated no-op (GET /api/auth/ping)
# against a static file served by the same server, measured with wrk from a second process on
# loopback. Two runs per target: paced near 1,000 requests per second, and saturated with a fixed
# connection count. Prints requests per second, p50 and p99 latency, and each figure's ratio to
# the static-file baseline. The time-entry targets are in time_entries.sh.
#
# usage: bench/service/run.sh [path/to/quillet-service]   (env: DURATION=10s CONNECTIONS=10)
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh" "${1:-}"

start_service
sign_in main

# Each connection waits this long between requests, so all of them together ask for ~1,000/s.
paced_delay=$((connections * 1000 / 1000))
for mode in paced saturated; do
  delay=""; [ "$mode" = paced ] && delay="$paced_delay"
  measure "static-$mode" main /assets/baseline-0000.js "$delay"
  measure "orgs-$mode" main /api/orgs/me "$delay"
  measure "ping-$mode" main /api/auth/ping "$delay"
done

echo "service bench: $connections connections, $duration per run, wrk on loopback ($(nproc) cores shared)"
print_header
for mode in paced saturated; do
  print_row "$mode" static "static file (baseline)"
  print_row "$mode" orgs "GET /api/orgs/me"
  print_row "$mode" ping "GET /api/auth/ping"
done
target_ok=$(awk -v a="${p99[orgs-paced]}" -v b="${p99[ping-paced]}" 'BEGIN { print (a < 5 && b < 5) ? "met" : "NOT met" }')
echo "target p99 < 5 ms at ~1,000 req/s: $target_ok"
