#!/usr/bin/env bash
# Load figures for the project list with 2,000 projects of 50 clients in the signed-in organisation
# (`--seed bench`): GET /api/projects (the active list the Projects page and every picker read) and
# GET /api/projects?status=all, side by side with a static file from the same server. Paced at ~500
# requests per second (10 connections, each waiting 20 ms between requests) and saturated. Prints
# req/s, p50, p99 and the ratios. With a second binary, each target also runs against that build,
# turn by turn with the first.
#
# usage: bench/service/projects.sh [quillet-service [comparison quillet-service]]
#        (env: DURATION=10s CONNECTIONS=10)
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"

start_service
for s in $(services); do sign_in "$s"; done
active_count=$(curl -s -H "Authorization: Bearer ${token[main]}" "${origin[main]}/api/projects" |
  python3 -c 'import json, sys; print(len(json.load(sys.stdin)))')
all_count=$(curl -s -H "Authorization: Bearer ${token[main]}" "${origin[main]}/api/projects?status=all" |
  python3 -c 'import json, sys; print(len(json.load(sys.stdin)))')

paced_delay=$((connections * 1000 / 500))
for mode in paced saturated; do
  delay=""; [ "$mode" = paced ] && delay="$paced_delay"
  for s in $(services); do
    suffix=""; [ "$s" = main ] || suffix="-$s"
    measure "static$suffix-$mode" "$s" /assets/baseline-0000.js "$delay"
    measure "active$suffix-$mode" "$s" /api/projects "$delay"
    measure "all$suffix-$mode" "$s" "/api/projects?status=all" "$delay"
  done
done

echo "project list bench: $active_count active and $all_count projects in all in the signed-in organisation;"
echo "$connections connections, $duration per run, wrk on loopback ($(nproc) cores shared)"
print_header
for mode in paced saturated; do
  for s in $(services); do
    suffix=""; note=""; [ "$s" = main ] || { suffix="-$s"; note=" ($s)"; }
    print_row "$mode" "static$suffix" "static file (baseline)$note"
    print_row "$mode" "active$suffix" "GET /api/projects$note"
    print_row "$mode" "all$suffix" "GET /api/projects?status=all$note"
  done
done
target_ok=$(awk -v a="${p99[active-paced]}" -v b="${p99[all-paced]}" 'BEGIN { print (a < 5 && b < 5) ? "met" : "NOT met" }')
echo "target p99 < 5 ms at ~500 req/s: $target_ok"
