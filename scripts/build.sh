#!/usr/bin/env bash
# Configures and builds into build/ (or $1, with extra CMake arguments after it). The compiler's
# output goes to BUILD/build.log and is shown only when the build fails, or with VERBOSE=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
"$root/scripts/setup.sh"
mkdir -p "$dir"
echo "build: $dir" >&2
# A compiler cache, where the machine has one, makes rebuilds in other folders cheap.
if command -v ccache >/dev/null 2>&1; then
    set -- -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@"
fi
if [ "${VERBOSE:-0}" = 1 ]; then
    cmake -S "$root" -B "$dir" "$@"
    cmake --build "$dir" -j "$(nproc)"
elif ! { cmake -S "$root" -B "$dir" "$@" && cmake --build "$dir" -j "$(nproc)"; } >"$dir/build.log" 2>&1; then
    tail -n 60 "$dir/build.log" >&2
    echo "build: failed; the whole log is $dir/build.log" >&2
    exit 1
fi
