#!/usr/bin/env bash
# Everything the Windows build and its tests under Wine need, made once and cached:
#   - the mingw-w64 tool chain, Wine, osslsigncode (Debian packages);
#   - a static libcurl for mingw (HTTP only, TLS through Schannel), built from Debian's curl
#     source package, since Debian ships no mingw build of it;
#   - a 64-bit Wine prefix with Wine's own fonts linked in.
# The cache lives outside every build folder (KIVRA_WIN_CACHE, default
# ${XDG_CACHE_HOME:-$HOME/.cache}/kivra-win), so a fresh build folder reuses it. Quick when done.
# Prints nothing but progress on standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${KIVRA_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kivra-win}
mkdir -p "$cache"

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

# --- Debian packages ----------------------------------------------------------------------------
packages=(
    cmake make dpkg-dev
    g++-mingw-w64-x86-64-posix mingw-w64-tools
    wine wine64 fonts-wine xvfb xauth
    osslsigncode openssl libgtest-dev libcpp-httplib-dev
)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup-windows: installing ${missing[*]}" >&2
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

# --- sources from Debian -----------------------------------------------------------------------
# Debian ships no mingw build of libcurl, and its cpp-httplib is split into a header and a Linux
# library; their source packages give what the Windows build needs. They come through a deb-src
# twin of the machine's own Debian entry, only while we fetch, so the machine's sources stay as
# they were.
curl_prefix=$cache/curl
httplib_header=$cache/httplib/httplib.h
src=$cache/src
fetch=()
[ -f "$curl_prefix/lib/libcurl.a" ] || fetch+=(curl)
[ -f "$httplib_header" ] || fetch+=(cpp-httplib)
if [ ${#fetch[@]} -gt 0 ]; then
    echo "setup-windows: fetching the Debian sources of ${fetch[*]}" >&2
    rm -rf "$src"
    mkdir -p "$src"
    srcentry=/etc/apt/sources.list.d/kivra-win-src.sources
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${sudo_cmd[@]}" tee "$srcentry" >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list | grep -i debian | sed 's/^deb /deb-src /' |
            "${sudo_cmd[@]}" tee "${srcentry%.sources}.list" >/dev/null
    fi
    cleanup_src() {
        "${sudo_cmd[@]}" rm -f "$srcentry" "${srcentry%.sources}.list"
        "${sudo_cmd[@]}" apt-get update -qq || true
    }
    trap cleanup_src EXIT
    "${sudo_cmd[@]}" apt-get update -qq
    (cd "$src" && apt-get source -qq "${fetch[@]}" >/dev/null 2>&1)
    cleanup_src
    trap - EXIT
fi

# cpp-httplib for the suites' in-process test server: the upstream single header.
if [ ! -f "$httplib_header" ]; then
    header=$(find "$src" -maxdepth 2 -path '*cpp-httplib-*/httplib.h' | head -n 1)
    [ -n "$header" ] || { echo "setup-windows: apt-get source cpp-httplib gave no httplib.h" >&2; exit 1; }
    mkdir -p "$(dirname "$httplib_header")"
    cp "$header" "$httplib_header.tmp"
    mv "$httplib_header.tmp" "$httplib_header"
fi

# A static libcurl: HTTP only, TLS through Schannel, no optional libraries.
if [ ! -f "$curl_prefix/lib/libcurl.a" ]; then
    echo "setup-windows: building libcurl for mingw (about a minute and a half)" >&2
    curl_dir=$(find "$src" -maxdepth 1 -mindepth 1 -type d -name 'curl-*' | head -n 1)
    [ -n "$curl_dir" ] || { echo "setup-windows: apt-get source curl gave nothing" >&2; exit 1; }
    rm -rf "$curl_prefix.tmp"
    launcher=()
    command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)
    cmake -S "$curl_dir" -B "$src/build" -G "Unix Makefiles" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${launcher[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$curl_prefix.tmp" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DBUILD_LIBCURL_DOCS=OFF \
        -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF -DHTTP_ONLY=ON \
        -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
        -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_ZLIB=OFF \
        -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON \
        -DCURL_DISABLE_LDAPS=ON -DENABLE_UNICODE=ON >"$src/configure.log" 2>&1 ||
        { tail -n 40 "$src/configure.log" >&2; exit 1; }
    cmake --build "$src/build" -j "$(nproc)" >"$src/build.log" 2>&1 ||
        { tail -n 40 "$src/build.log" >&2; exit 1; }
    cmake --install "$src/build" >/dev/null
    mv "$curl_prefix.tmp" "$curl_prefix"
fi
rm -rf "$src"

# --- Wine prefix --------------------------------------------------------------------------------
prefix=$cache/wine-prefix
if [ ! -f "$prefix/.kivra-ready" ]; then
    echo "setup-windows: making the Wine prefix (about 15 seconds)" >&2
    rm -rf "$prefix"
    # No display while the prefix is made: wineboot then shows no dialog.
    env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
    WINEPREFIX="$prefix" wineserver -w
    # Debian's Wine does not find the fonts it ships; programs that draw text need them.
    mkdir -p "$prefix/drive_c/windows/Fonts"
    for f in /usr/share/wine/fonts/*; do
        ln -sf "$f" "$prefix/drive_c/windows/Fonts/$(basename "$f")"
    done
    touch "$prefix/.kivra-ready"
fi
