#!/usr/bin/env bash
# The Windows program in its real window, under Wine on an X display (DISPLAY set by the
# caller, the window tests' prefix in KIVRA_WINEPREFIX; scripts/ci-win32-ui.sh sets both up):
#   1. `UPDATE.exe b` updates a fresh demo card against the reference server and ends by itself;
#      the card then holds exactly the bytes the Linux build writes on a card of its own.
#   2. In English and in Japanese: the main dialog, a message box, the WiFi settings dialog, the
#      manual's save dialog, the agreement dialog with its policy and the registration form, each
#      shown by the program itself and saved as a PNG in $KIVRA_SCREENSHOTS for people to look at.
# Usage: window_e2e.sh WIN_BUILD_DIR LINUX_BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
win=$1
linux=$2
exe=$win/UPDATE.exe
probe_exe=$win/tests/win32ui/window_probe.exe
server=$linux/server/update-server
linux_update=$linux/app/UPDATE
shots=${KIVRA_SCREENSHOTS:-$win/screenshots}
wine_run=$root/scripts/wine-run.sh
export KIVRA_WINE_DISPLAY=1
: "${DISPLAY:?window_e2e: no X display}"
: "${KIVRA_WINEPREFIX:?window_e2e: no Wine prefix for window programs}"

work=$(mktemp -d "${TMPDIR:-/tmp}/kivra-win32ui.XXXXXX")
server_pid=
program_pid=
failures=0
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "window_e2e: FAIL: $*" >&2
    failures=$((failures + 1))
}
probe() { "$wine_run" "$probe_exe" "$@"; }

# --- the reference server, with the demo user and one who has not registered yet ---------------
"$server" demo --data "$work/server" >/dev/null
echo reg-pass | "$server" add-user --data "$work/server" --serial 555000111 --state unregistered
"$server" serve --data "$work/server" --port 0 --bind 127.0.0.1 >"$work/listening" \
    2>"$work/server.log" &
server_pid=$!
url=
for _ in $(seq 1 100); do
    url=$(sed -n 's/^listening on //p' "$work/listening")
    [ -n "$url" ] && break
    sleep 0.1
done
[ -n "$url" ] || { echo "window_e2e: the server did not start" >&2; exit 1; }
export UPDATE_SERVER_URL=$url

make_card() {  # DIR SERIAL PASSWORD
    mkdir -p "$1/logs/2026-12" "$1/wifi"
    printf 'serial=%s\r\npass=%s\r\n' "$2" "$3" >"$1/pass.ini"
    printf 'boot ok\nself test passed\n' >"$1/logs/system.log"
    printf 'P0420 catalyst efficiency below threshold\n' >"$1/logs/2026-12/session-001.log"
    printf '00:1A:2B:3C:4D:5E\r\n' >"$1/wifi/mac.txt"
}

# Starts UPDATE.exe on card $1 with language $2 and the arguments after; its output in $1.out.
start_program() {
    local card=$1 lang=$2
    shift 2
    (cd "$card" && exec env LANG="$lang" LC_ALL= "$wine_run" "$exe" "$@") >"$card.out" 2>&1 &
    program_pid=$!
}
# Waits up to $1 seconds for the program to end by itself; its exit status, or 124.
wait_program() {
    local limit=$1 i
    for ((i = 0; i < limit * 10; i++)); do
        if ! kill -0 "$program_pid" 2>/dev/null; then
            local status=0
            wait "$program_pid" || status=$?
            program_pid=
            return "$status"
        fi
        sleep 0.1
    done
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null || true
    program_pid=
    return 124
}
# Saves the screen part that window $1 covers as $shots/$2.png.
shoot() {
    local geometry
    sleep 0.7  # let the last paint reach the screen
    geometry=$(probe rect "$1" | tr -d '\r') || { fail "no window \"$1\" for $2"; return; }
    import -window root -crop "$geometry" +repage "$shots/$2.png"
    echo "window_e2e: saved $shots/$2.png ($geometry)"
}
await() {  # PATTERN SECONDS WHAT
    probe wait "$1" "$2" || { fail "$3 did not appear within $2 s"; probe list >&2; return 1; }
}

mkdir -p "$shots"

# --- 1. batch update in the window, compared with the Linux build's card ------------------------
make_card "$work/linux-card" 123456789 demo-pass
(cd "$work/linux-card" && "$linux_update" --console b >/dev/null 2>&1) ||
    fail "the Linux build did not update its card"
make_card "$work/win-card" 123456789 demo-pass
start_program "$work/win-card" C.UTF-8 b
status=0
wait_program 120 || status=$?
if [ "$status" -ne 0 ]; then
    fail "UPDATE.exe b ended with status $status (124: it did not end by itself)"
elif grep -q 'Downloading file' "$work/win-card.out"; then
    fail "UPDATE.exe b ran in the console, not in its window"
elif ! diff -r "$work/linux-card" "$work/win-card" >"$work/card.diff"; then
    fail "the card differs from the Linux build's:"
    cat "$work/card.diff" >&2
else
    echo "window_e2e: ok: UPDATE.exe b updated the card in its window, byte for byte as on Linux"
fi

# --- 2. every dialog, in both languages --------------------------------------------------------
for lang in C.UTF-8 ja_JP.UTF-8; do
    tag=en
    [ "$lang" = ja_JP.UTF-8 ] && tag=ja
    card=$work/card-$tag
    cp -a "$work/win-card" "$card"  # up to date

    # The main dialog; Enter presses its default button, Start update; the card is up to date, so
    # a message box says so.
    start_program "$card" "$lang"
    if await 'UPDATE *' 60 "the main dialog ($tag)"; then
        shoot 'UPDATE *' "main-$tag"
        probe key 'UPDATE *' return
        if await UPDATE 60 "the up-to-date message box ($tag)"; then
            shoot 'UPDATE *' "message-box-$tag"
            probe key UPDATE return
        fi
        # The hidden WiFi settings button's command opens its dialog.
        sleep 1
        probe command 'UPDATE *' 1012  # kivra_dlg::IDC_WIFI_SETTINGS
        if await '!UPDATE*' 30 "the WiFi settings dialog ($tag)"; then
            shoot '!UPDATE*' "wifi-settings-$tag"
            probe key '!UPDATE*' escape
        fi
        # Download user manual: the save dialog proposes the manual's name; Esc cancels it.
        sleep 1
        probe command 'UPDATE *' 1010  # kivra_dlg::IDC_DOWNLOAD_MANUAL
        if await '!UPDATE*' 60 "the manual's save dialog ($tag)"; then
            shoot '!UPDATE*' "save-dialog-$tag"
            probe key '!UPDATE*' escape
        fi
        sleep 1
        probe key 'UPDATE *' escape  # Esc ends the main dialog, and the program with it
    fi
    wait_program 30 || fail "Esc did not end the program ($tag)"

    # A user who must register first: the agreement dialog with the policy, Enter accepts; the
    # registration form, Esc cancels; the message box that says so.
    reg=$work/reg-$tag
    make_card "$reg" 555000111 reg-pass
    start_program "$reg" "$lang" b
    if await '!UPDATE*' 60 "the agreement dialog ($tag)"; then
        sleep 1
        shoot '!UPDATE*' "agreement-$tag"
        agreement=$(probe title '!UPDATE*')
        probe key '!UPDATE*' return
        for _ in $(seq 1 100); do
            title=$(probe title '!UPDATE*' 2>/dev/null) || true
            [ -n "$title" ] && [ "$title" != "$agreement" ] && break
            sleep 0.2
        done
        if [ -n "$title" ] && [ "$title" != "$agreement" ]; then
            shoot '!UPDATE*' "registration-$tag"
            probe key '!UPDATE*' escape
            await UPDATE 30 "the registration's message box ($tag)" && probe key UPDATE return
        else
            fail "the registration form did not follow the agreement ($tag)"
        fi
    fi
    wait_program 60 || fail "the batch run with registration did not end by itself ($tag)"
done

if [ "$failures" -ne 0 ]; then
    echo "window_e2e: $failures failure(s)" >&2
    exit 1
fi
echo "window_e2e: all passed; screenshots in $shots"
