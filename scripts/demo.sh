#!/usr/bin/env bash
# Updates a demo card against the reference server on 127.0.0.1.
#
# Builds the project (installing what is missing), starts the reference server with its demo
# data on a free port, makes a demo card under ./demo/card unless one exists (pass.ini for the
# demo user, a logs folder with two log files), runs `UPDATE --console b` on it and stops the
# server again. Run it twice: the second run finds the card up to date.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KIVRA_BUILD_DIR:-$root/build}
demo=$root/demo
card=$demo/card

"$root/scripts/build.sh" "$build"
server=$build/server/update-server
program=$build/app/UPDATE

data=$(mktemp -d "${TMPDIR:-/tmp}/kivra-demo-server.XXXXXX")
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$data"
}
trap cleanup EXIT

"$server" demo --data "$data/server" >/dev/null
"$server" serve --data "$data/server" --port 0 --bind 127.0.0.1 \
    >"$data/listening" 2>"$data/server.log" &
pid=$!
url=
for _ in $(seq 1 100); do
    url=$(sed -n 's/^listening on //p' "$data/listening")
    [ -n "$url" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$data/server.log" >&2; exit 1; }
    sleep 0.1
done
[ -n "$url" ] || { echo "demo: the server did not start" >&2; exit 1; }

if [ ! -d "$card" ]; then
    mkdir -p "$card/logs/2026-12"
    printf 'serial=123456789\r\npass=demo-pass\r\n' >"$card/pass.ini"
    printf 'boot ok\nself test passed\n' >"$card/logs/system.log"
    printf 'P0420 catalyst efficiency below threshold\n' >"$card/logs/2026-12/session-001.log"
    echo "demo: made a demo card in $card"
fi

echo "demo: updating $card from $url"
status=0
output=$(cd "$card" && UPDATE_SERVER_URL=$url "$program" --console b) || status=$?
printf '%s\n' "$output" | sed '/^$/d; s/^/  /'

uploads=$("$server" list-uploads --data "$data/server" 2>/dev/null | grep -c . || true)
if [ "$status" -ne 0 ]; then
    echo "demo: UPDATE ended with status $status" >&2
    exit "$status"
elif printf '%s\n' "$output" | grep -q ' bytes: '; then  # a download's line, in either language
    echo "demo: the card is updated ($uploads log files uploaded); run the demo again to see it up to date"
else
    echo "demo: the card is up to date"
fi
