#!/usr/bin/env bash
# CI stage for the Windows program: set-up (cached), cross-build of UPDATE.exe and the Windows
# suites, the suites under Wine, then UPDATE.exe --console b under Wine updating a demo card
# against the reference server (the Linux build's update-server) on 127.0.0.1, a second run that
# finds the card current, and a published client that fails its signature check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KIVRA_WIN_BUILD_DIR:-$root/build-win}
linux_build=${KIVRA_BUILD_DIR:-$root/build}
started=$(date +%s)

"$root/scripts/setup-windows.sh"
suites=$(cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    sed -n 's/^KIVRA_TEST_SUITES:INTERNAL=//p' "$build/CMakeCache.txt" | tr ';' ' ')
TARGETS="UPDATE signing_sample $suites" "$root/scripts/build-windows.sh" "$build"
echo "ci-windows: built in $(($(date +%s) - started)) s" >&2

echo "== Windows suites under Wine =="
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L windows

echo "== UPDATE.exe under Wine against the reference server =="
server=$linux_build/server/update-server
if [ ! -x "$server" ]; then
    cmake -S "$root" -B "$linux_build" >/dev/null
    cmake --build "$linux_build" -j "$(nproc)" --target update-server >/dev/null
fi
program=$build/UPDATE.exe
work=$(mktemp -d "${TMPDIR:-/tmp}/kivra-ci-windows.XXXXXX")
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

"$server" demo --data "$work/server" >/dev/null
# A file whose name is Japanese: it must land on the card under that very name.
mkdir -p "$work/server/repository/取扱説明"
printf 'manual notes\n' >"$work/server/repository/取扱説明/説明書.txt"
"$server" serve --data "$work/server" --port 0 --bind 127.0.0.1 \
    >"$work/listening" 2>"$work/server.log" &
pid=$!
url=
for _ in $(seq 1 100); do
    url=$(sed -n 's/^listening on //p' "$work/listening")
    [ -n "$url" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/server.log" >&2; exit 1; }
    sleep 0.1
done
[ -n "$url" ] || { echo "ci-windows: the server did not start" >&2; exit 1; }

card=$work/card
mkdir -p "$card/logs"
printf 'serial=123456789\r\npass=demo-pass\r\n' >"$card/pass.ini"
printf 'boot ok\n' >"$card/logs/system.log"
fail() {
    echo "ci-windows: $*" >&2
    exit 1
}
run_update() {  # OUTPUT-FILE
    (cd "$card" && UPDATE_SERVER_URL=$url timeout 120 "$root/scripts/wine-run.sh" "$program" \
        --console b >"$1" 2>"$1.err")
}

run_update "$work/first.out" || fail "first run ended with status $? ($(cat "$work/first.out.err"))"
sed 's/^/  /' "$work/first.out" | sed '/^ *$/d'
diff -r -x ver.dat -x pass.ini -x AppData "$work/server/repository" "$card" >/dev/null ||
    fail "the card differs from the server's repository"
[ -f "$card/取扱説明/説明書.txt" ] || fail "the Japanese file name did not land as sent"
[ ! -e "$card/logs" ] || fail "the logs folder was not uploaded and removed"
[ -s "$card/ver.dat" ] || fail "no ver.dat after the update"

run_update "$work/second.out" || fail "second run ended with status $?"
! grep -q '^Downloading file: ' "$work/second.out" || fail "the second run downloaded again"
echo "  second run: the card is current"

# A newer client that is not signed by our publisher is refused, removed, and the run ends 1.
cp "$program" "$work/unsigned-client.exe"
"$server" publish-client --data "$work/server" --file "$work/unsigned-client.exe" --version 999 \
    >/dev/null
status=0
run_update "$work/third.out" || status=$?
[ "$status" -eq 1 ] || fail "a refused client gave status $status"
grep -q '^warning: ' "$work/third.out.err" || fail "no warning for the refused client"
[ ! -e "$card/new_UPDATE.exe" ] || fail "the refused client was left on the card"
sed 's/^/  /' "$work/third.out.err"
echo "ci-windows: done in $(($(date +%s) - started)) s" >&2
