#!/usr/bin/env bash
# Load figures for time tracking with 200,000 entries in the database (`--seed bench`): one
# person's week of entries (GET /api/time-entries?from&to&user_id, what the Week view reads) and a
# timer start (POST /api/time-entries/timer/start, which also stops the running timer), side by
# side with a static file from the same server. Paced at ~500 requests per second (10 connections,
# each waiting 20 ms between requests) and saturated. Prints req/s, p50, p99 and the ratios.
#
# usage: bench/service/time_entries.sh [path/to/quillet-service]   (env: DURATION=10s CONNECTIONS=10)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${1:-$root/build/helper-service/service/quillet-service}"
duration="${DURATION:-10s}"
connections="${CONNECTIONS:-10}"
source "$here/lib.sh"

start_service
sign_in
entries=$(sqlite3 "$work/bench.db" 'SELECT COUNT(*) FROM time_entries' 2>/dev/null || echo "?")

# Last full Monday-to-Sunday week, which the bench seed filled.
monday=$(date -u -d "$(date -u +%F) -$(( $(date -u +%u) - 1 + 7 )) days" +%F)
sunday=$(date -u -d "$monday +6 days" +%F)
week_path="/api/time-entries?from=$monday&to=$sunday&user_id=$user_id"
week_count=$(curl -s -H "Authorization: Bearer $token" "$origin$week_path" | grep -o '"id":' | wc -l)

# The timer goes on the first project the administrator may use, with one of its allocated activities.
ids=$(curl -s -H "Authorization: Bearer $token" "$origin/api/task-assignments" |
  python3 -c 'import json, sys; a = [x for x in json.load(sys.stdin) if x["isActive"]][0]; print(a["projectId"], a["taskId"])')
read -r project task <<<"$ids"
[ -n "$project" ] && [ -n "$task" ] || { echo "no project to start a timer on" >&2; exit 1; }
start_body="{\"project_id\":\"$project\",\"task_id\":\"$task\",\"phase_id\":null,\"notes\":null}"

paced_delay=$((connections * 1000 / 500))
for mode in paced saturated; do
  delay=""; [ "$mode" = paced ] && delay="$paced_delay"
  measure "static-$mode" /assets/baseline-0000.js "$delay"
  measure "week-$mode" "$week_path" "$delay"
  measure "start-$mode" /api/time-entries/timer/start "$delay" POST "$start_body"
done

echo "time-entry bench: $entries entries in the database, $week_count in the week read;"
echo "$connections connections, $duration per run, wrk on loopback ($(nproc) cores shared)"
print_header
for mode in paced saturated; do
  print_row "$mode" static "static file (baseline)"
  print_row "$mode" week "GET /api/time-entries (one week)"
  print_row "$mode" start "POST /api/time-entries/timer/start"
done
target_ok=$(awk -v a="${p99[week-paced]}" -v b="${p99[start-paced]}" 'BEGIN { print (a < 5 && b < 5) ? "met" : "NOT met" }')
echo "target p99 < 5 ms at ~500 req/s: $target_ok"
