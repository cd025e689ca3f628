#!/usr/bin/env bash
# What the Windows program's window tests need on top of scripts/setup-windows.sh, made once and
# cached: an X server to run on (Xvfb), ImageMagick to take the screenshots, a Japanese font
# from Debian, and a Wine prefix of its own for window programs (KIVRA_WIN_CACHE/wine-prefix-ui),
# so that the console suites' prefix never meets a display:
#   - a Wine desktop of 1024x768 in one X window: Wine draws the frames and keeps activation and
#     keyboard focus itself, as Windows does (no window manager runs on Xvfb);
#   - the dialog font links to IPA PGothic for the characters Tahoma lacks, so Japanese text in
#     dialogs shows (Wine's Japanese locale would otherwise ask for fonts Windows ships);
#   - the ja_JP.UTF-8 locale, without which Wine under LANG=ja_JP.UTF-8 falls back to English
#     and to ASCII file names.
# Quick when done. Prints the prefix's path on standard output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${KIVRA_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kivra-win}
"$root/scripts/setup-windows.sh"

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
packages=(xvfb xauth imagemagick fonts-ipafont-gothic locales)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup-win32-ui: installing ${missing[*]}" >&2
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
    echo "setup-win32-ui: making the ja_JP.UTF-8 locale" >&2
    "${sudo_cmd[@]}" localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi

# IPA PGothic: proportional, like the faces Windows uses for Japanese dialogs.
font=/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf
prefix=$cache/wine-prefix-ui
stamp=$prefix/.kivra-ui-ready-2
if [ ! -f "$stamp" ]; then
    echo "setup-win32-ui: making the window tests' Wine prefix (about 15 seconds)" >&2
    rm -rf "$prefix"
    env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
    fonts=$prefix/drive_c/windows/Fonts
    mkdir -p "$fonts"
    for f in /usr/share/wine/fonts/* "$font"; do
        ln -sf "$f" "$fonts/$(basename "$f")"
    done
    reg() {
        env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all \
            WINEDLLOVERRIDES="mscoree,mshtml=" wine reg add "$@" /f >/dev/null 2>&1
    }
    reg 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default
    reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1024x768
    link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
    for face in Tahoma 'MS Shell Dlg' 'MS Shell Dlg 2' 'Microsoft Sans Serif' 'MS UI Gothic'; do
        reg "$link" /v "$face" /t REG_MULTI_SZ /d 'ipagp.ttf,IPAPGothic'
    done
    # The Japanese locale's dialog and system faces, which Wine does not ship.
    for face in 'MS UI Gothic' 'MS Gothic' 'MS PGothic'; do
        reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d IPAPGothic
    done
    WINEPREFIX="$prefix" wineserver -w
    touch "$stamp"
fi
echo "$prefix"
