#!/usr/bin/env bash
# Load figures for the approvals queue with 500 pending weeks in the benchmark organisation
# (`--seed bench`): the reviewer's queue (GET /api/approvals?status=pending, what the Approvals page
# reads), without and with gzip accepted (as browsers fetch it), side by side with a static file
# from the same server, paced at ~500 requests per second and saturated. Prints req/s, p50, p99 and
# the ratios. With a second binary (say, a build of the last commit), each target also runs against
# that build, turn by turn with the first.
#
# usage: bench/service/approvals.sh [quillet-service [comparison quillet-service]]
#        (env: DURATION=10s CONNECTIONS=10 BENCH_PORT)
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"

start_service
for s in $(services); do sign_in "$s"; done
queue=/api/approvals?status=pending
pending=$(curl -s -H "Authorization: Bearer ${token[main]}" "${origin[main]}$queue" |
  python3 -c 'import json, sys; print(len(json.load(sys.stdin)))')

target queue "GET /api/approvals?status=pending" "$queue"
target queue-gzip "GET /api/approvals?status=pending (gzip)" "$queue" "" "" "Accept-Encoding: gzip"
measure_targets 500

echo "approvals bench: $pending pending weeks in the queue;"
echo "$connections connections, $duration per run, wrk on loopback ($(nproc) cores shared)"
print_targets 500
