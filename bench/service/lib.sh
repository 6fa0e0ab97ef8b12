# Shared steps of the service benchmarks: start the service on a seeded database, sign in through
# the browser flow, measure one target with wrk and print a table against the static-file baseline.
# Sourced by run.sh and time_entries.sh with their arguments: [binary [comparison-binary]].
# Env: DURATION=10s CONNECTIONS=10.
set -euo pipefail
root="$(cd "$here/../.." && pwd)"
bin="${1:-$root/build/helper-service/service/quillet-service}"
# A second build (say, of the last commit) measured on a copy of the same database, turn by turn
# with the first, so both see the same machine load.
compare_bin="${2:-}"
duration="${DURATION:-10s}"
connections="${CONNECTIONS:-10}"

command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
for b in "$bin" $compare_bin; do [ -x "$b" ] || { echo "no service binary at $b" >&2; exit 1; }; done

work="$(mktemp -d)"
declare -A service_pid origin token user_id
cleanup() {
  for pid in "${service_pid[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# launch NAME BINARY DB [OPTIONS...]: starts one service, with `--seed bench` unless options are
# given (they replace it); sets origin[NAME].
launch() {
  local name="$1" binary="$2" db="$3"
  shift 3
  local options=("$@")
  [ ${#options[@]} -gt 0 ] || options=(--seed bench)
  "$binary" --listen 127.0.0.1:0 --db "$db" --web-root "$work/web" --simulated-sign-in --sign-in-rate 100000 --quiet \
    "${options[@]}" >"$work/$name.out" 2>"$work/$name.err" &
  service_pid[$name]=$!
  # Seeding 200,000 entries takes a while on a busy machine.
  for _ in $(seq 1200); do grep -q '^listening on ' "$work/$name.out" 2>/dev/null && break; sleep 0.1; done
  grep -q '^listening on ' "$work/$name.out" || { cat "$work/$name.err" >&2; exit 1; }
  origin[$name]="$(sed -n 's/^listening on //p' "$work/$name.out")"
}

# Starts the service (and the comparison build) on the bench seed, with a 2 KB static asset as
# the baseline. The seed is made once; the comparison build gets a copy of the same file.
start_service() {
  mkdir -p "$work/web/assets"
  head -c 2048 /dev/zero | tr '\0' 'x' > "$work/web/assets/baseline-0000.js"
  if [ -n "$compare_bin" ]; then
    launch seed "$bin" "$work/seed.db"
    kill -TERM "${service_pid[seed]}"; wait "${service_pid[seed]}" || true; unset 'service_pid[seed]'
    cp "$work/seed.db" "$work/compare.db"
    launch compare "$compare_bin" "$work/compare.db"
    mv "$work/seed.db" "$work/bench.db"
  fi
  launch main "$bin" "$work/bench.db"
}

# sign_in NAME: signs in as a seeded administrator exactly as the README shows; sets token[NAME]
# and user_id[NAME].
sign_in() {
  local name="$1" at="${origin[$1]}" authorize callback refreshed
  # The start sets a cookie that binds the sign-in to this client; the callback must bring it back.
  authorize=$(curl -s -o /dev/null -c "$work/jar-$name" -w '%{redirect_url}' "$at/api/auth/smartsheet/start?region=us")
  local form_fields=()
  while read -r field value; do form_fields+=(--data-urlencode "$field=$value"); done < <(
    curl -s "$authorize" | grep -o 'name="\(client_id\|redirect_uri\|state\)" value="[^"]*"' |
      sed 's/name="\([^"]*\)" value="\([^"]*\)"/\1 \2/; s/&amp;/\&/g')
  callback=$(curl -s -o /dev/null -w '%{redirect_url}' "$authorize" --data-urlencode "name=Bench Person" \
    --data-urlencode "email=person01@bench07.quillet.test" "${form_fields[@]}")
  curl -s -o /dev/null -b "$work/jar-$name" -c "$work/jar-$name" "$callback"
  refreshed=$(curl -s -b "$work/jar-$name" -d '' "$at/api/auth/refresh")
  token[$name]=$(echo "$refreshed" | sed -n 's/.*"access_token":"\([^"]*\)".*/\1/p')
  user_id[$name]=$(echo "$refreshed" | sed -n 's/.*"user":{[^}]*"id":"\([^"]*\)".*/\1/p')
  [ -n "${token[$name]}" ] || { echo "sign-in failed" >&2; exit 1; }
}

# The services to measure: the main build, then the comparison build when there is one.
services() { echo main; [ -z "$compare_bin" ] || echo compare; }

# wrk prints latency with units; convert to milliseconds.
to_ms() { awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n = n; else if (v ~ /s$/) n *= 1000; printf "%.3f", n }'; }

declare -A rps p50 p99
# measure KEY SERVICE PATH DELAY_MS [METHOD BODY]: an empty delay runs flat out.
measure() {
  local name="$1" service="$2" path="$3" delay="$4" method="${5:-}" body="${6:-}" out
  if [ -n "$delay" ]; then export QUILLET_BENCH_DELAY_MS="$delay"; else unset QUILLET_BENCH_DELAY_MS; fi
  export QUILLET_BENCH_TOKEN="${token[$service]}" QUILLET_BENCH_METHOD="$method" QUILLET_BENCH_BODY="$body"
  local url="${origin[$service]}$path"
  wrk -t2 -c"$connections" -d2s -s "$here/pace.lua" "$url" >/dev/null  # warm-up
  out=$(wrk -t2 -c"$connections" -d"$duration" --latency -s "$here/pace.lua" "$url")
  if echo "$out" | grep -q 'Non-2xx'; then echo "$out" >&2; echo "error answers from $path" >&2; exit 1; fi
  rps[$name]=$(echo "$out" | awk '/^Requests\/sec/ { print $2 }')
  p50[$name]=$(to_ms "$(echo "$out" | awk '$1 == "50%" { print $2 }')")
  p99[$name]=$(to_ms "$(echo "$out" | awk '$1 == "99%" { print $2 }')")
  unset QUILLET_BENCH_METHOD QUILLET_BENCH_BODY
}

print_header() {
  [ -z "$compare_bin" ] || echo "rows marked (compare) ran $compare_bin on a copy of the same database"
  printf '%-10s %-46s %10s %9s %9s %10s %10s\n' mode target req/s p50_ms p99_ms rps_ratio p99_ratio
}
# print_row MODE KEY LABEL [BASE]: the figures of KEY-MODE against BASE-MODE, by default the static
# file of the same service.
print_row() {
  local mode="$1" key="$2-$1" label="$3"
  local base="static-$1"
  case "$2" in *-compare) base="static-compare-$1" ;; esac
  [ -z "${4:-}" ] || base="$4-$1"
  printf '%-10s %-46s %10s %9s %9s %10s %10s\n' "$mode" "$label" "${rps[$key]}" "${p50[$key]}" "${p99[$key]}" \
    "$(awk -v a="${rps[$key]}" -v b="${rps[$base]}" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v a="${p99[$key]}" -v b="${p99[$base]}" 'BEGIN { printf "%.2f", a / b }')"
}
