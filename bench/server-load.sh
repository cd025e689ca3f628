#!/usr/bin/env bash
# Load on the reference server (not a test; asserts nothing). Starts update-server on a fresh
# data folder with N users and runs N simulated tools through the whole protocol (update check,
# four downloads, closing request, log folder, two uploads) over kept-alive connections, then
# compares the uploads acknowledged with the rows and files the server kept.
#
#   bench/server-load.sh [TOOLS [ROUNDS [SLOW]]]     (default 50 tools, 2 rounds, 0 slow)
#
# SLOW adds that many connections sending one header byte every two seconds beside the tools.
# KIVRA_BENCH_BUILD picks the build folder (default build-bench, configured Release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KIVRA_BENCH_BUILD:-$root/build-bench}
tools=${1:-50}
rounds=${2:-2}
slow=${3:-0}

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target update-server server_load >/dev/null
server=$build/server/update-server

work=$(mktemp -d /tmp/kivra-server-load.XXXXXX)
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

data=$work/data
"$server" init --data "$data" >/dev/null
for i in $(seq 0 $((tools - 1))); do echo "$i"; done |
    xargs -P 2 -I{} sh -c 'echo bench-pass | "$0" add-user --data "$1" --serial "tool{}" --state registered >/dev/null' "$server" "$data"
mkdir -p "$data/repository/Data"
for i in 1 2 3 4 5 6; do head -c $((i * 40000)) /dev/urandom >"$data/repository/Data/file$i.bin"; done

"$server" serve --data "$data" --port 0 >"$work/listening" 2>"$work/server.log" &
pid=$!
port=
for _ in $(seq 1 100); do
    port=$(sed -n 's|^listening on http://127.0.0.1:\([0-9]*\)/$|\1|p' "$work/listening")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log" >&2; exit 1; }

"$build/bench/server_load" "$port" "$tools" "$rounds" "$slow" tool bench-pass
peak=$(awk '/VmHWM/ {print $2 " " $3}' "/proc/$pid/status")
rows=$("$server" list-uploads --data "$data" | grep -c 'bytes' || true)
files=$(find "$data/uploads" -path "$data/uploads/.staging" -prune -o -type f -print | wc -l)
echo "uploads stored: $rows rows, $files files; server peak memory $peak"
