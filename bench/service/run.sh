#!/usr/bin/env bash
# Load figures for the service: GET /api/orgs/me and an authenticated no-op (GET /api/auth/ping)
# against a static file served by the same server, measured with wrk from a second process on
# loopback. Two runs per target: paced near 1,000 requests per second, and saturated with a fixed
# connection count. Prints requests per second, p50 and p99 latency, and each figure's ratio to
# the static-file baseline.
#
# usage: bench/service/run.sh [path/to/quillet-service]   (env: DURATION=10s CONNECTIONS=10)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${1:-$root/build/helper-service/service/quillet-service}"
duration="${DURATION:-10s}"
connections="${CONNECTIONS:-10}"
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
[ -x "$bin" ] || { echo "no service binary at $bin" >&2; exit 1; }

work="$(mktemp -d)"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/web/assets"
head -c 2048 /dev/zero | tr '\0' 'x' > "$work/web/assets/baseline-0000.js"
"$bin" --listen 127.0.0.1:0 --db "$work/bench.db" --web-root "$work/web" --seed bench --quiet \
  >"$work/out.log" 2>"$work/err.log" &
service_pid=$!
for _ in $(seq 100); do grep -q '^listening on ' "$work/out.log" 2>/dev/null && break; sleep 0.1; done
grep -q '^listening on ' "$work/out.log" || { cat "$work/err.log" >&2; exit 1; }
origin="$(sed -n 's/^listening on //p' "$work/out.log")"

# Sign in through the browser flow as a seeded administrator, exactly as the README shows.
authorize=$(curl -s -o /dev/null -w '%{redirect_url}' "$origin/api/auth/smartsheet/start?region=us")
form_fields=()
while read -r name value; do form_fields+=(--data-urlencode "$name=$value"); done < <(
  curl -s "$authorize" | grep -o 'name="\(client_id\|redirect_uri\|state\)" value="[^"]*"' |
    sed 's/name="\([^"]*\)" value="\([^"]*\)"/\1 \2/; s/&amp;/\&/g')
callback=$(curl -s -o /dev/null -w '%{redirect_url}' "$authorize" --data-urlencode "name=Bench Person" \
  --data-urlencode "email=person01@bench07.quillet.test" "${form_fields[@]}")
curl -s -o /dev/null -c "$work/jar" "$callback"
token=$(curl -s -b "$work/jar" -d '' "$origin/api/auth/refresh" | sed -n 's/.*"access_token":"\([^"]*\)".*/\1/p')
[ -n "$token" ] || { echo "sign-in failed" >&2; exit 1; }
export QUILLET_BENCH_TOKEN="$token"

# wrk prints latency with units; convert to milliseconds.
to_ms() { awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n = n; else if (v ~ /s$/) n *= 1000; printf "%.3f", n }'; }

declare -A rps p50 p99
measure() {  # name path delay_ms(or empty)
  local name="$1" path="$2" delay="$3" out
  if [ -n "$delay" ]; then export QUILLET_BENCH_DELAY_MS="$delay"; else unset QUILLET_BENCH_DELAY_MS; fi
  wrk -t2 -c"$connections" -d2s -s "$here/pace.lua" "$origin$path" >/dev/null  # warm-up
  out=$(wrk -t2 -c"$connections" -d"$duration" --latency -s "$here/pace.lua" "$origin$path")
  if echo "$out" | grep -q 'Non-2xx'; then echo "$out" >&2; echo "error answers from $path" >&2; exit 1; fi
  rps[$name]=$(echo "$out" | awk '/^Requests\/sec/ { print $2 }')
  p50[$name]=$(to_ms "$(echo "$out" | awk '$1 == "50%" { print $2 }')")
  p99[$name]=$(to_ms "$(echo "$out" | awk '$1 == "99%" { print $2 }')")
}

# Each connection waits this long between requests, so all of them together ask for ~1,000/s.
paced_delay=$((connections * 1000 / 1000))
for mode in paced saturated; do
  delay=""; [ "$mode" = paced ] && delay="$paced_delay"
  measure "static-$mode" /assets/baseline-0000.js "$delay"
  measure "orgs-$mode" /api/orgs/me "$delay"
  measure "ping-$mode" /api/auth/ping "$delay"
done

echo "service bench: $connections connections, $duration per run, wrk on loopback ($(nproc) cores shared)"
printf '%-10s %-24s %10s %9s %9s %10s %10s\n' mode target req/s p50_ms p99_ms rps_ratio p99_ratio
for mode in paced saturated; do
  for target in static orgs ping; do
    key="$target-$mode"
    label=$target; [ "$target" = static ] && label="static file (baseline)"
    [ "$target" = orgs ] && label="GET /api/orgs/me"
    [ "$target" = ping ] && label="GET /api/auth/ping"
    printf '%-10s %-24s %10s %9s %9s %10s %10s\n' "$mode" "$label" "${rps[$key]}" "${p50[$key]}" "${p99[$key]}" \
      "$(awk -v a="${rps[$key]}" -v b="${rps[static-$mode]}" 'BEGIN { printf "%.2f", a / b }')" \
      "$(awk -v a="${p99[$key]}" -v b="${p99[static-$mode]}" 'BEGIN { printf "%.2f", a / b }')"
  done
done
target_ok=$(awk -v a="${p99[orgs-paced]}" -v b="${p99[ping-paced]}" 'BEGIN { print (a < 5 && b < 5) ? "met" : "NOT met" }')
echo "target p99 < 5 ms at ~1,000 req/s: $target_ok"
