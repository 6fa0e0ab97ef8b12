#!/usr/bin/env bash
# Load figures for time tracking with 200,000 entries in the database (`--seed bench`): one
# person's week of entries (GET /api/time-entries?from&to&user_id, what the Week view reads) and a
# timer start (POST /api/time-entries/timer/start, which also stops the running timer), side by
# side with a static file from the same server. Paced at ~500 requests per second (10 connections,
# each waiting 20 ms between requests) and saturated. Prints req/s, p50, p99 and the ratios.
# With a second binary, each target also runs against that build, turn by turn with the first.
#
# usage: bench/service/time_entries.sh [quillet-service [comparison quillet-service]]
#        (env: DURATION=10s CONNECTIONS=10)
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"

start_service
for s in $(services); do sign_in "$s"; done
entries=$(sqlite3 "$work/bench.db" 'SELECT COUNT(*) FROM time_entries' 2>/dev/null || echo "?")

# Last full Monday-to-Sunday week, which the bench seed filled.
monday=$(date -u -d "$(date -u +%F) -$(( $(date -u +%u) - 1 + 7 )) days" +%F)
sunday=$(date -u -d "$monday +6 days" +%F)
week_path() { echo "/api/time-entries?from=$monday&to=$sunday&user_id=${user_id[$1]}"; }
week_count=$(curl -s -H "Authorization: Bearer ${token[main]}" "${origin[main]}$(week_path main)" | grep -o '"id":' | wc -l)

# The timer goes on the first project the administrator may use, with one of its allocated activities.
ids=$(curl -s -H "Authorization: Bearer ${token[main]}" "${origin[main]}/api/task-assignments" |
  python3 -c 'import json, sys; a = [x for x in json.load(sys.stdin) if x["isActive"]][0]; print(a["projectId"], a["taskId"])')
read -r project task <<<"$ids"
[ -n "$project" ] && [ -n "$task" ] || { echo "no project to start a timer on" >&2; exit 1; }
start_body="{\"project_id\":\"$project\",\"task_id\":\"$task\",\"phase_id\":null,\"notes\":null}"

paced_delay=$((connections * 1000 / 500))
for mode in paced saturated; do
  delay=""; [ "$mode" = paced ] && delay="$paced_delay"
  for s in $(services); do
    suffix=""; [ "$s" = main ] || suffix="-$s"
    measure "static$suffix-$mode" "$s" /assets/baseline-0000.js "$delay"
    measure "week$suffix-$mode" "$s" "$(week_path "$s")" "$delay"
    measure "start$suffix-$mode" "$s" /api/time-entries/timer/start "$delay" POST "$start_body"
  done
done

echo "time-entry bench: $entries entries in the database, $week_count in the week read;"
echo "$connections connections, $duration per run, wrk on loopback ($(nproc) cores shared)"
print_header
for mode in paced saturated; do
  for s in $(services); do
    suffix=""; note=""; [ "$s" = main ] || { suffix="-$s"; note=" ($s)"; }
    print_row "$mode" "static$suffix" "static file (baseline)$note"
    print_row "$mode" "week$suffix" "GET /api/time-entries (one week)$note"
    print_row "$mode" "start$suffix" "POST /api/time-entries/timer/start$note"
  done
done
target_ok=$(awk -v a="${p99[week-paced]}" -v b="${p99[start-paced]}" 'BEGIN { print (a < 5 && b < 5) ? "met" : "NOT met" }')
echo "target p99 < 5 ms at ~500 req/s: $target_ok"
