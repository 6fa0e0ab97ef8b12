#!/usr/bin/env bash
# Load figures for time tracking with 200,000 entries in the database (`--seed bench`): one
# person's week of entries (GET /api/time-entries?from&to&user_id, what the Week view reads) and a
# timer start (POST /api/time-entries/timer/start, which also stops the running timer), side by
# side with a static file from the same server. Paced at ~500 requests per second (10 connections,
# each waiting 20 ms between requests) and saturated. Prints req/s, p50, p99 and the ratios.
# With a second binary, each target also runs against that build, turn by turn with the first.
#
# usage: bench/service/time_entries.sh [quillet-service [comparison quillet-service]]
#        (env: DURATION=10s CONNECTIONS=10 BENCH_PORT)
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"

start_service
for s in $(services); do sign_in "$s"; done
entries=$(sqlite3 "$work/bench.db" 'SELECT COUNT(*) FROM time_entries' 2>/dev/null || echo "?")

# Last full Monday-to-Sunday week, which the bench seed filled.
monday=$(date -u -d "$(date -u +%F) -$(( $(date -u +%u) - 1 + 7 )) days" +%F)
sunday=$(date -u -d "$monday +6 days" +%F)
week_path="/api/time-entries?from=$monday&to=$sunday&user_id={user_id}"
week_count=$(curl -s -H "Authorization: Bearer ${token[main]}" "${origin[main]}${week_path//\{user_id\}/${user_id[main]}}" |
  grep -o '"id":' | wc -l)

# The timer goes on the first project the administrator may use, with one of its allocated activities.
ids=$(curl -s -H "Authorization: Bearer ${token[main]}" "${origin[main]}/api/task-assignments" |
  python3 -c 'import json, sys; a = [x for x in json.load(sys.stdin) if x["isActive"]][0]; print(a["projectId"], a["taskId"])')
read -r project task <<<"$ids"
[ -n "$project" ] && [ -n "$task" ] || { echo "no project to start a timer on" >&2; exit 1; }
start_body="{\"project_id\":\"$project\",\"task_id\":\"$task\",\"phase_id\":null,\"notes\":null}"

target week "GET /api/time-entries (one week)" "$week_path"
target start "POST /api/time-entries/timer/start" /api/time-entries/timer/start POST "$start_body"
measure_targets 500

echo "time-entry bench: $entries entries in the database, $week_count in the week read;"
echo "$connections connections, $duration per run, wrk on loopback ($(nproc) cores shared)"
print_targets 500
