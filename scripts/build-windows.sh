#!/usr/bin/env bash
# Cross-builds the Windows program into build-win/ (or $1): build-win/UPDATE.exe, one static
# executable. Extra arguments go to CMake; TARGETS (default UPDATE) names what to build.
# The compiler's output goes to build-win/build.log, shown only on failure or with VERBOSE=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-win}
shift || true
"$root/scripts/setup-windows.sh"
mkdir -p "$dir"
echo "build-windows: $dir" >&2
if command -v ccache >/dev/null 2>&1; then
    set -- -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@"
fi
configure=(cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
    -DCMAKE_BUILD_TYPE=Release "$@")
build=(cmake --build "$dir" -j "$(nproc)" --target ${TARGETS:-UPDATE})
if [ "${VERBOSE:-0}" = 1 ]; then
    "${configure[@]}" && "${build[@]}"
elif ! { "${configure[@]}" && "${build[@]}"; } >"$dir/build.log" 2>&1; then
    tail -n 60 "$dir/build.log" >&2
    echo "build-windows: failed; the whole log is $dir/build.log" >&2
    exit 1
fi
# The program sits at the top of the build folder, where the README and CI look for it.
if [ -f "$dir/app/UPDATE.exe" ]; then
    cp -f "$dir/app/UPDATE.exe" "$dir/UPDATE.exe"
fi
