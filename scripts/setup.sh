#!/usr/bin/env bash
# Installs the Debian packages the project needs, and any given as arguments. Quick when
# everything is already there.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    libcurl4-openssl-dev libssl-dev libsqlite3-dev libcpp-httplib-dev
    libgtest-dev libgmock-dev libproxy-dev libcli11-dev libpq-dev openssl
    tinyproxy-bin curl strace
    # The window: GTK 4 through gtkmm, and what its tests run on (a virtual display, screen
    # grabs). The fonts are pinned: they decide both the glyphs and the dialog-unit metrics.
    libgtkmm-4.0-dev adwaita-icon-theme xvfb xauth imagemagick xdotool
    "fonts-dejavu-core=2.37-6" "fonts-noto-cjk=1:20220127+repack1-1"
)
# A stage that needs more names its packages: scripts/setup.sh clang-14 ...
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    name=${p%%=*}
    want=${p#*=}
    [ "$want" = "$p" ] && want=
    status=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null || true)
    if ! [[ "$status" == "install ok installed"* ]] || { [ -n "$want" ] && [ "${status##* }" != "$want" ]; }; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi
