#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's cached 64-bit prefix (made by
# scripts/setup-windows.sh). CTest uses it as the cross-compiling emulator. The Linux proxy
# variables would leak into Wine and send the tests' 127.0.0.1 traffic elsewhere: cleared.
set -euo pipefail
cache=${KIVRA_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kivra-win}
export WINEPREFIX=${KIVRA_WINEPREFIX:-$cache/wine-prefix}
export WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ftp_proxy FTP_PROXY all_proxy ALL_PROXY \
    no_proxy NO_PROXY
if [ -z "${KIVRA_WINE_DISPLAY:-}" ]; then
    unset DISPLAY WAYLAND_DISPLAY
fi
wine=wine
[ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
exec "$wine" "$@"
