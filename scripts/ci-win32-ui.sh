#!/usr/bin/env bash
# CI stage for the Windows program's window: builds UPDATE.exe, the backend suite and the window
# test helper, then runs, under Wine on an Xvfb display of its own, the backend suite on real
# windows and tests/win32ui/window_e2e.sh: the batch update in
# the window against the reference server (the card compared byte for byte with the Linux
# build's) and every dialog in English and Japanese saved as PNG in build-win/screenshots.
# Needs the Linux build folder (build/, or KIVRA_BUILD_DIR) for the server and the reference
# card; builds just those two targets there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=${KIVRA_BUILD_DIR:-$root/build}
win=${KIVRA_WIN_BUILD_DIR:-$root/build-win}

prefix=$("$root/scripts/setup-win32-ui.sh")
TARGETS="UPDATE window_probe win32_backend_test" "$root/scripts/build-windows.sh" "$win"
if [ ! -f "$linux/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$linux" >/dev/null
fi
cmake --build "$linux" -j "$(nproc)" --target update-server UPDATE >/dev/null

# An X display of our own: Xvfb picks a free number and tells it on a descriptor.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
    kill "$xvfb" 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    rm -f "$displayfile"
}
trap cleanup EXIT
for _ in $(seq 1 50); do
    [ -s "$displayfile" ] && break
    sleep 0.1
done
[ -s "$displayfile" ] || { echo "ci-win32-ui: Xvfb did not start" >&2; exit 1; }

export DISPLAY=:$(head -n 1 "$displayfile") KIVRA_WINEPREFIX=$prefix KIVRA_WINE_DISPLAY=1
"$root/scripts/wine-run.sh" "$win/tests/win32ui/win32_backend_test.exe"
KIVRA_SCREENSHOTS=$win/screenshots "$root/tests/win32ui/window_e2e.sh" "$win" "$linux"
