#!/usr/bin/env bash
# Load figures for the approvals queue with 500 pending weeks in the benchmark organisation
# (`--seed bench`): the reviewer's queue (GET /api/approvals?status=pending, what the Approvals page
# reads), side by side with a static file from the same server, paced at ~500 requests per second
# and saturated. Prints req/s, p50, p99 and the ratios.
#
# usage: bench/service/approvals.sh [quillet-service [comparison quillet-service]]
#        (env: DURATION=10s CONNECTIONS=10)
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"

start_service
for s in $(services); do sign_in "$s"; done
queue=/api/approvals?status=pending
pending=$(curl -s -H "Authorization: Bearer ${token[main]}" "${origin[main]}$queue" | grep -o '"id":' | wc -l)

paced_delay=$((connections * 1000 / 500))
for mode in paced saturated; do
  delay=""; [ "$mode" = paced ] && delay="$paced_delay"
  for s in $(services); do
    suffix=""; [ "$s" = main ] || suffix="-$s"
    measure "static$suffix-$mode" "$s" /assets/baseline-0000.js "$delay"
    measure "queue$suffix-$mode" "$s" "$queue" "$delay"
  done
done

echo "approvals bench: $pending pending weeks in the queue;"
echo "$connections connections, $duration per run, wrk on loopback ($(nproc) cores shared)"
print_header
for mode in paced saturated; do
  for s in $(services); do
    suffix=""; note=""; [ "$s" = main ] || { suffix="-$s"; note=" ($s)"; }
    print_row "$mode" "static$suffix" "static file (baseline)$note"
    print_row "$mode" "queue$suffix" "GET /api/approvals?status=pending$note"
  done
done
target_ok=$(awk -v a="${p99[queue-paced]}" 'BEGIN { print (a < 5) ? "met" : "NOT met" }')
echo "target p99 < 5 ms at ~500 req/s: $target_ok"
