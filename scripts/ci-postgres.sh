#!/usr/bin/env bash
# CI stage: the server suites that meet the state (PostgreSQL's own, the scripts, the limits)
# against a throw-away PostgreSQL cluster.
# Installs PostgreSQL from Debian when missing, starts a cluster as an unprivileged user
# (PostgreSQL refuses to run as root) listening only on a Unix socket in a private folder, runs
# the suites with KIVRA_TEST_POSTGRES pointing at it, then stops it and removes everything.
#
#   scripts/ci-postgres.sh [BUILD_DIR]      (default build/, built by scripts/test.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
if ! ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        postgresql >/dev/null
fi
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)

work=$(mktemp -d /tmp/kivra-postgres.XXXXXX)
owner=$(id -un)
run_as=()
if [ "$(id -u)" -eq 0 ]; then
    # The postgres user the package makes, or nobody: either way not root.
    owner=$(id -un postgres 2>/dev/null || echo nobody)
    run_as=(runuser -u "$owner" --)
    chown "$owner" "$work"
fi
cleanup() {
    "${run_as[@]}" "$bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

"${run_as[@]}" "$bin/initdb" -D "$work/data" -U kivra --auth=trust >/dev/null
"${run_as[@]}" "$bin/pg_ctl" -D "$work/data" -l "$work/postgres.log" -w \
    -o "-c listen_addresses='' -k $work -c fsync=off" start >/dev/null
"${run_as[@]}" "$bin/createdb" -h "$work" -U kivra kivra

cmake --build "$build" -j "$(nproc)" --target server_postgres_test server_scripts_test server_limits_test update-server >/dev/null
export KIVRA_TEST_POSTGRES="postgresql:///kivra?host=$work&user=kivra"
if [ -n "${KIVRA_PG_KEEP:-}" ]; then
    echo "cluster at $KIVRA_TEST_POSTGRES; press Enter to stop it" >&2
    read -r _
fi
ctest --test-dir "$build" --output-on-failure -R '^(ServerPostgres|ServerScripts|ServerLimits)\.'
