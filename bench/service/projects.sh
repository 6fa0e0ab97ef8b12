#!/usr/bin/env bash
# Load figures for the project list with 2,000 projects of 50 clients in the signed-in organisation
# (`--seed bench`): GET /api/projects (the active list the Projects page and every picker read) and
# GET /api/projects?status=all, side by side with a static file from the same server; the active list
# also as browsers fetch it, gzip accepted. Paced at ~500 requests per second (10 connections, each
# waiting 20 ms between requests) and saturated. Prints req/s, p50, p99 and the ratios. With a second
# binary (say, a build of the last commit), each target also runs against that build, turn by turn
# with the first.
#
# usage: bench/service/projects.sh [quillet-service [comparison quillet-service]]
#        (env: DURATION=10s CONNECTIONS=10 BENCH_PORT)
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"

start_service
for s in $(services); do sign_in "$s"; done
active_count=$(curl -s -H "Authorization: Bearer ${token[main]}" "${origin[main]}/api/projects" |
  python3 -c 'import json, sys; print(len(json.load(sys.stdin)))')
all_count=$(curl -s -H "Authorization: Bearer ${token[main]}" "${origin[main]}/api/projects?status=all" |
  python3 -c 'import json, sys; print(len(json.load(sys.stdin)))')

target active "GET /api/projects" /api/projects
target active-gzip "GET /api/projects (gzip)" /api/projects "" "" "Accept-Encoding: gzip"
target all "GET /api/projects?status=all" "/api/projects?status=all"
measure_targets 500

echo "project list bench: $active_count active and $all_count projects in all in the signed-in organisation;"
echo "$connections connections, $duration per run, wrk on loopback ($(nproc) cores shared)"
print_targets 500
