#!/usr/bin/env bash
# The time-entry targets (one person's week read, a timer start) on both storage engines side by
# side, each with 200,000 entries (`--seed bench`) and paced at ~500 requests per second: SQLite
# (a file) and PostgreSQL (a private throwaway server from service/testing/with_postgres.sh).
# Prints req/s, p50 and p99 per engine against each server's static file, then the throughput
# ceiling (saturated) of two instances on the one PostgreSQL database against one instance, with
# the same total number of connections.
#
# usage: bench/service/engines.sh [quillet-service]
#        (env: DURATION=10s CONNECTIONS=10 ENGINES="sqlite postgresql"; ENGINES=sqlite skips PostgreSQL)
here="$(cd "$(dirname "$0")" && pwd)"
engines="${ENGINES:-sqlite postgresql}"
with_postgresql() { [[ " $engines " == *" postgresql "* ]]; }
if with_postgresql && [ -z "${QUILLET_TEST_POSTGRES:-}" ]; then
  exec "$here/../../service/testing/with_postgres.sh" "$0" "$@"
fi
source "$here/lib.sh" "${1:-}"

# Every instance signs tokens with the same key, as instances behind one load balancer must.
secret=$(head -c 36 /dev/urandom | base64 | tr -d '\n')
mkdir -p "$work/web/assets"
head -c 2048 /dev/zero | tr '\0' 'x' >"$work/web/assets/baseline-0000.js"
launch sqlite "$bin" "$work/bench.db" --seed bench --token-secret "$secret"
sign_in sqlite
if with_postgresql; then
  launch postgresql "$bin" "$QUILLET_TEST_POSTGRES" --seed bench --token-secret "$secret"
  launch postgresql2 "$bin" "$QUILLET_TEST_POSTGRES" --token-secret "$secret"
  sign_in postgresql
  # The second instance accepts the first one's token: the key and the sessions are shared.
  token[postgresql2]="${token[postgresql]}"
  user_id[postgresql2]="${user_id[postgresql]}"
  [ "$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer ${token[postgresql2]}" \
    "${origin[postgresql2]}/api/auth/ping")" = 204 ] || { echo "the second instance refused the token" >&2; exit 1; }
fi

# Last full Monday-to-Sunday week, which the bench seed filled.
monday=$(date -u -d "$(date -u +%F) -$(( $(date -u +%u) - 1 + 7 )) days" +%F)
sunday=$(date -u -d "$monday +6 days" +%F)
week_path() { echo "/api/time-entries?from=$monday&to=$sunday&user_id=${user_id[$1]}"; }
# start_body SERVICE: a timer on the first project the administrator may use, with one of its activities.
start_body() {
  local ids project task
  ids=$(curl -s -H "Authorization: Bearer ${token[$1]}" "${origin[$1]}/api/task-assignments" |
    python3 -c 'import json, sys; a = [x for x in json.load(sys.stdin) if x["isActive"]][0]; print(a["projectId"], a["taskId"])')
  read -r project task <<<"$ids"
  [ -n "$project" ] && [ -n "$task" ] || { echo "no project to start a timer on" >&2; exit 1; }
  echo "{\"project_id\":\"$project\",\"task_id\":\"$task\",\"phase_id\":null,\"notes\":null}"
}
declare -A body
for s in $engines; do body[$s]=$(start_body "$s"); done

paced_delay=$((connections * 1000 / 500))
for s in $engines; do
  measure "static-$s-paced" "$s" /assets/baseline-0000.js "$paced_delay"
  measure "week-$s-paced" "$s" "$(week_path "$s")" "$paced_delay"
  measure "start-$s-paced" "$s" /api/time-entries/timer/start "$paced_delay" POST "${body[$s]}"
done

# measure_two KEY PATH [METHOD BODY]: both PostgreSQL instances flat out at once, half of the
# connections each; rps[KEY] is their sum, p50 and p99 the worse of the two.
measure_two() {
  local name="$1" path="$2" method="${3:-}" payload="${4:-}" half=$(( (connections + 1) / 2 ))
  unset QUILLET_BENCH_DELAY_MS
  export QUILLET_BENCH_TOKEN="${token[postgresql]}" QUILLET_BENCH_METHOD="$method" QUILLET_BENCH_BODY="$payload"
  # Wait for the two wrk runs by their ids: a bare `wait` would also wait for the services,
  # which are children of this shell too, and never return.
  local runs=()
  for s in postgresql postgresql2; do
    wrk -t1 -c"$half" -d2s -s "$here/pace.lua" "${origin[$s]}$path" >/dev/null &
    runs+=($!)
  done
  wait "${runs[@]}"
  runs=()
  for s in postgresql postgresql2; do
    wrk -t1 -c"$half" -d"$duration" --latency -s "$here/pace.lua" "${origin[$s]}$path" >"$work/$name-$s.wrk" &
    runs+=($!)
  done
  wait "${runs[@]}"
  local total=0 worst50=0 worst99=0 out
  for s in postgresql postgresql2; do
    out=$(cat "$work/$name-$s.wrk")
    if echo "$out" | grep -q 'Non-2xx'; then echo "$out" >&2; echo "error answers from $path" >&2; exit 1; fi
    total=$(awk -v a="$total" -v b="$(echo "$out" | awk '/^Requests\/sec/ { print $2 }')" 'BEGIN { printf "%.2f", a + b }')
    worst50=$(awk -v a="$worst50" -v b="$(to_ms "$(echo "$out" | awk '$1 == "50%" { print $2 }')")" 'BEGIN { print (b > a) ? b : a }')
    worst99=$(awk -v a="$worst99" -v b="$(to_ms "$(echo "$out" | awk '$1 == "99%" { print $2 }')")" 'BEGIN { print (b > a) ? b : a }')
  done
  rps[$name]=$total p50[$name]=$worst50 p99[$name]=$worst99
  unset QUILLET_BENCH_METHOD QUILLET_BENCH_BODY
}

if with_postgresql; then
  measure "static-one-saturated" postgresql /assets/baseline-0000.js ""
  measure "week-one-saturated" postgresql "$(week_path postgresql)" ""
  measure "start-one-saturated" postgresql /api/time-entries/timer/start "" POST "${body[postgresql]}"
  measure_two "static-two-saturated" /assets/baseline-0000.js
  measure_two "week-two-saturated" "$(week_path postgresql)"
  measure_two "start-two-saturated" /api/time-entries/timer/start POST "${body[postgresql]}"
fi

echo "engine bench: 200,000 entries per database; $connections connections, $duration per run,"
shared="the service"; with_postgresql && shared="PostgreSQL and both instances"
echo "wrk on loopback ($(nproc) cores shared with $shared)"
print_header
for s in $engines; do
  print_row paced "static-$s" "$s: static file (baseline)" "static-$s"
  print_row paced "week-$s" "$s: GET /api/time-entries (one week)" "static-$s"
  print_row paced "start-$s" "$s: POST /api/time-entries/timer/start" "static-$s"
done
with_postgresql || exit 0
for n in one two; do
  print_row saturated "static-$n" "postgresql, $n instance(s): static file" "static-$n"
  print_row saturated "week-$n" "postgresql, $n instance(s): one week" "static-$n"
  print_row saturated "start-$n" "postgresql, $n instance(s): timer start" "static-$n"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "postgresql against sqlite, paced p99: week $(ratio "${p99[week-postgresql-paced]}" "${p99[week-sqlite-paced]}")," \
  "timer start $(ratio "${p99[start-postgresql-paced]}" "${p99[start-sqlite-paced]}")"
echo "two postgresql instances against one, saturated req/s: week $(ratio "${rps[week-two-saturated]}" "${rps[week-one-saturated]}")," \
  "timer start $(ratio "${rps[start-two-saturated]}" "${rps[start-one-saturated]}")," \
  "static file $(ratio "${rps[static-two-saturated]}" "${rps[static-one-saturated]}")"
