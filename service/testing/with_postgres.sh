#!/usr/bin/env bash
# with_postgres.sh COMMAND [ARGS...]: runs COMMAND beside a private PostgreSQL server of its
# own (a new cluster in a temporary folder, reached only through a Unix socket there, with
# durability off since nothing outlives the run), then removes the cluster.
#
# COMMAND sees QUILLET_TEST_POSTGRES, a connection URI to an empty database on that server.
# PostgreSQL refuses to run as root, so under root the cluster belongs to the "postgres"
# system user (Debian's postgresql package creates it).
set -euo pipefail

bin_dir=${QUILLET_POSTGRES_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
if [ -z "$bin_dir" ] || [ ! -x "$bin_dir/initdb" ]; then
  echo "with_postgres.sh: no PostgreSQL server found (install postgresql)" >&2
  exit 2
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/quillet-pg.XXXXXX")
as_owner=()
if [ "$(id -u)" = 0 ]; then
  chown postgres: "$folder"
  as_owner=(runuser -u postgres --)
fi

stop() {
  "${as_owner[@]}" "$bin_dir/pg_ctl" -D "$folder/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$folder"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

"${as_owner[@]}" "$bin_dir/initdb" -D "$folder/data" -U quillet -A trust --no-sync -E UTF8 --locale=C.UTF-8 \
  >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; exit 2; }
# No TCP listener: the socket in the private folder is the only way in.
"${as_owner[@]}" "$bin_dir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
  -o "-k $folder -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
  start >/dev/null || { cat "$folder/server.log" >&2; exit 2; }
"$bin_dir/createdb" -h "$folder" -U quillet quillet_test

export QUILLET_TEST_POSTGRES="postgresql://quillet@/quillet_test?host=$folder"
"$@"
