#!/usr/bin/env bash
# Builds and runs every test suite. Extra arguments go to ctest (e.g. -R HttpClient).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${KIVRA_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" "$dir" ${KIVRA_CMAKE_ARGS:-}
cd "$dir"
ctest --output-on-failure -j "$(nproc)" "$@"
