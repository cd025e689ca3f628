#!/usr/bin/env bash
# CI stage: builds the libFuzzer targets (tests/fuzz) with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a bounded time (FUZZ_SECONDS, 25 by default) from
# its seed corpus in the repository. Inputs that once crashed a target live in that corpus, so
# every run tries them again first. A crash fails the stage; its input is kept in
# build-fuzz/artifacts/ to be added to the corpus once fixed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-fuzz
seconds=${FUZZ_SECONDS:-25}

"$root/scripts/setup.sh" clang-14 libclang-rt-14-dev
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$dir"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$dir" -DKIVRA_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >"$dir/configure.log"
targets=$(sed -n 's/^KIVRA_FUZZERS:INTERNAL=//p' "$dir/CMakeCache.txt" | tr ';' ' ')
if ! cmake --build "$dir" -j "$(nproc)" --target $targets >"$dir/build.log" 2>&1; then
    tail -n 60 "$dir/build.log" >&2
    exit 1
fi

mkdir -p "$dir/artifacts"
status=0
for target in $targets; do
    name=${target%_fuzzer}
    # New inputs go to a scratch folder; the repository's corpus is only read.
    work=$dir/corpus/$name
    rm -rf "$work"
    mkdir -p "$work"
    echo "fuzz: $name for ${seconds}s" >&2
    if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$dir/artifacts/$name-" \
        "$work" "$root/tests/fuzz/corpus/$name" >"$dir/$name.log" 2>&1; then
        tail -n 40 "$dir/$name.log" >&2
        status=1
    fi
    grep -E '^stat::number_of_executed_units' "$dir/$name.log" | sed "s/^/fuzz: $name /" >&2 || true
done
exit $status
