# Shared steps of the service benchmarks: start the service on a seeded database, sign in through
# the browser flow, measure targets with wrk and print a table against the static-file baseline.
# Sourced by the scripts with their arguments: [binary [comparison-binary]].
# Env: DURATION=10s CONNECTIONS=10 BENCH_PORT (the first of the loopback ports to serve on, one per
# service started; default: any free port).
set -euo pipefail
root="$(cd "$here/../.." && pwd)"
bin="${1:-$root/build/helper-service/service/quillet-service}"
# A second build (say, of the last commit) measured on a copy of the same database, turn by turn
# with the first, so both see the same machine load.
compare_bin="${2:-}"
duration="${DURATION:-10s}"
connections="${CONNECTIONS:-10}"
next_port="${BENCH_PORT:-0}"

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
  "$binary" --listen "127.0.0.1:$next_port" --db "$db" --web-root "$work/web" --simulated-sign-in --sign-in-rate 100000 --quiet \
    "${options[@]}" >"$work/$name.out" 2>"$work/$name.err" &
  service_pid[$name]=$!
  [ "$next_port" = 0 ] || next_port=$((next_port + 1))
  # Seeding 200,000 entries takes a while on a busy machine.
  for _ in $(seq 1200); do grep -q '^listening on ' "$work/$name.out" 2>/dev/null && break; sleep 0.1; done
  grep -q '^listening on ' "$work/$name.out" || { cat "$work/$name.err" >&2; exit 1; }
  origin[$name]="$(sed -n 's/^listening on //p' "$work/$name.out")"
}

# Starts the service (and the comparison build) on the bench seed, with a 2 KB static asset as
# the baseline. The seed is made once; each build gets a copy of the same file.
start_service() {
  mkdir -p "$work/web/assets"
  head -c 2048 /dev/zero | tr '\0' 'x' > "$work/web/assets/baseline-0000.js"
  if [ -n "$compare_bin" ]; then
    # The comparison build seeds: when it is the older one, the build measured migrates its copy
    # forward, where the other way round the older build would refuse a newer schema.
    launch seed "$compare_bin" "$work/seed.db"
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
# measure KEY SERVICE PATH DELAY_MS [METHOD BODY [HEADER]]: an empty delay runs flat out; HEADER is
# one more request header, "Name: value".
measure() {
  local name="$1" service="$2" path="$3" delay="$4" method="${5:-}" body="${6:-}" header="${7:-}" out
  if [ -n "$delay" ]; then export QUILLET_BENCH_DELAY_MS="$delay"; else unset QUILLET_BENCH_DELAY_MS; fi
  export QUILLET_BENCH_TOKEN="${token[$service]}" QUILLET_BENCH_METHOD="$method" QUILLET_BENCH_BODY="$body"
  export QUILLET_BENCH_HEADER="$header"
  local url="${origin[$service]}$path"
  wrk -t2 -c"$connections" -d2s -s "$here/pace.lua" "$url" >/dev/null  # warm-up
  out=$(wrk -t2 -c"$connections" -d"$duration" --latency -s "$here/pace.lua" "$url")
  if echo "$out" | grep -q 'Non-2xx'; then echo "$out" >&2; echo "error answers from $path" >&2; exit 1; fi
  rps[$name]=$(echo "$out" | awk '/^Requests\/sec/ { print $2 }')
  p50[$name]=$(to_ms "$(echo "$out" | awk '$1 == "50%" { print $2 }')")
  p99[$name]=$(to_ms "$(echo "$out" | awk '$1 == "99%" { print $2 }')")
  unset QUILLET_BENCH_METHOD QUILLET_BENCH_BODY QUILLET_BENCH_HEADER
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

# The operations a script measures, in the order they are printed.
target_keys=()
declare -A target_label target_path target_method target_body target_header
# target KEY LABEL PATH [METHOD BODY [HEADER]]: one operation to measure. `{user_id}` in PATH becomes
# the id of the person signed in to each service.
target() {
  target_keys+=("$1")
  target_label[$1]="$2" target_path[$1]="$3" target_method[$1]="${4:-}" target_body[$1]="${5:-}"
  target_header[$1]="${6:-}"
}

# measure_targets RATE: the static file and every target on every service, paced at about RATE
# requests per second in total (each connection waits its share between requests), then saturated.
# The services take turns target by target, so the builds compared see the same machine load.
measure_targets() {
  local paced_delay=$((connections * 1000 / $1)) mode delay s suffix key
  for mode in paced saturated; do
    delay=""; [ "$mode" = paced ] && delay="$paced_delay"
    for s in $(services); do
      suffix=""; [ "$s" = main ] || suffix="-$s"
      measure "static$suffix-$mode" "$s" /assets/baseline-0000.js "$delay"
      for key in "${target_keys[@]}"; do
        measure "$key$suffix-$mode" "$s" "${target_path[$key]//\{user_id\}/${user_id[$s]}}" "$delay" \
          "${target_method[$key]}" "${target_body[$key]}" "${target_header[$key]}"
      done
    done
  done
}

# print_targets RATE: the table of every service and target against its static file, the load
# average, and whether the main build's paced p99 of every target is under 5 ms.
print_targets() {
  local mode s suffix note key ok=met
  print_header
  for mode in paced saturated; do
    for s in $(services); do
      suffix=""; note=""; [ "$s" = main ] || { suffix="-$s"; note=" ($s)"; }
      print_row "$mode" "static$suffix" "static file (baseline)$note"
      for key in "${target_keys[@]}"; do print_row "$mode" "$key$suffix" "${target_label[$key]}$note"; done
    done
  done
  for key in "${target_keys[@]}"; do
    awk -v a="${p99[$key-paced]}" 'BEGIN { exit !(a < 5) }' || ok="NOT met"
  done
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "target p99 < 5 ms at ~$1 req/s: $ok"
}
