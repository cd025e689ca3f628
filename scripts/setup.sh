#!/usr/bin/env bash
# Installs the Debian packages the project needs, and any given as arguments. Quick when
# everything is already there.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    libcurl4-openssl-dev libssl-dev libsqlite3-dev libcpp-httplib-dev
    libgtest-dev libgmock-dev libproxy-dev
    tinyproxy-bin curl strace
)
# A stage that needs more names its packages: scripts/setup.sh clang-14 ...
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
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
