# Shared steps of the service benchmarks: start the service on a seeded database, sign in through
# the browser flow, measure one target with wrk and print a table against the static-file baseline.
# Sourced by run.sh and time_entries.sh; expects `here`, `bin`, `duration` and `connections`.

command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
[ -x "$bin" ] || { echo "no service binary at $bin" >&2; exit 1; }

work="$(mktemp -d)"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Starts the service with `--seed bench` and a 2 KB static asset as the baseline; sets `origin`.
start_service() {
  mkdir -p "$work/web/assets"
  head -c 2048 /dev/zero | tr '\0' 'x' > "$work/web/assets/baseline-0000.js"
  "$bin" --listen 127.0.0.1:0 --db "$work/bench.db" --web-root "$work/web" --seed bench --quiet \
    >"$work/out.log" 2>"$work/err.log" &
  service_pid=$!
  # Seeding 200,000 entries takes a while on a busy machine.
  for _ in $(seq 1200); do grep -q '^listening on ' "$work/out.log" 2>/dev/null && break; sleep 0.1; done
  grep -q '^listening on ' "$work/out.log" || { cat "$work/err.log" >&2; exit 1; }
  origin="$(sed -n 's/^listening on //p' "$work/out.log")"
}

# Signs in as a seeded administrator exactly as the README shows; sets `token` and `user_id`.
sign_in() {
  local authorize callback refreshed
  authorize=$(curl -s -o /dev/null -w '%{redirect_url}' "$origin/api/auth/smartsheet/start?region=us")
  local form_fields=()
  while read -r name value; do form_fields+=(--data-urlencode "$name=$value"); done < <(
    curl -s "$authorize" | grep -o 'name="\(client_id\|redirect_uri\|state\)" value="[^"]*"' |
      sed 's/name="\([^"]*\)" value="\([^"]*\)"/\1 \2/; s/&amp;/\&/g')
  callback=$(curl -s -o /dev/null -w '%{redirect_url}' "$authorize" --data-urlencode "name=Bench Person" \
    --data-urlencode "email=person01@bench07.quillet.test" "${form_fields[@]}")
  curl -s -o /dev/null -c "$work/jar" "$callback"
  refreshed=$(curl -s -b "$work/jar" -d '' "$origin/api/auth/refresh")
  token=$(echo "$refreshed" | sed -n 's/.*"access_token":"\([^"]*\)".*/\1/p')
  user_id=$(echo "$refreshed" | sed -n 's/.*"user":{[^}]*"id":"\([^"]*\)".*/\1/p')
  [ -n "$token" ] || { echo "sign-in failed" >&2; exit 1; }
  export QUILLET_BENCH_TOKEN="$token"
}

# wrk prints latency with units; convert to milliseconds.
to_ms() { awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n = n; else if (v ~ /s$/) n *= 1000; printf "%.3f", n }'; }

declare -A rps p50 p99
# measure KEY PATH DELAY_MS [METHOD BODY]: an empty delay runs flat out.
measure() {
  local name="$1" path="$2" delay="$3" method="${4:-}" body="${5:-}" out
  if [ -n "$delay" ]; then export QUILLET_BENCH_DELAY_MS="$delay"; else unset QUILLET_BENCH_DELAY_MS; fi
  export QUILLET_BENCH_METHOD="$method" QUILLET_BENCH_BODY="$body"
  wrk -t2 -c"$connections" -d2s -s "$here/pace.lua" "$origin$path" >/dev/null  # warm-up
  out=$(wrk -t2 -c"$connections" -d"$duration" --latency -s "$here/pace.lua" "$origin$path")
  if echo "$out" | grep -q 'Non-2xx'; then echo "$out" >&2; echo "error answers from $path" >&2; exit 1; fi
  rps[$name]=$(echo "$out" | awk '/^Requests\/sec/ { print $2 }')
  p50[$name]=$(to_ms "$(echo "$out" | awk '$1 == "50%" { print $2 }')")
  p99[$name]=$(to_ms "$(echo "$out" | awk '$1 == "99%" { print $2 }')")
  unset QUILLET_BENCH_METHOD QUILLET_BENCH_BODY
}

print_header() {
  printf '%-10s %-36s %10s %9s %9s %10s %10s\n' mode target req/s p50_ms p99_ms rps_ratio p99_ratio
}
# print_row MODE KEY LABEL: the figures of KEY-MODE against static-MODE.
print_row() {
  local mode="$1" key="$2-$1" label="$3"
  printf '%-10s %-36s %10s %9s %9s %10s %10s\n' "$mode" "$label" "${rps[$key]}" "${p50[$key]}" "${p99[$key]}" \
    "$(awk -v a="${rps[$key]}" -v b="${rps[static-$mode]}" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v a="${p99[$key]}" -v b="${p99[static-$mode]}" 'BEGIN { printf "%.2f", a / b }')"
}
