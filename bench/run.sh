#!/usr/bin/env bash
# Benchmarks of the update job against standard tools (not a test; prints ratios, asserts
# nothing). Builds Release into build-bench, makes its data under /tmp and removes it after.
#
#   bench/run.sh [a] [b] [c]      (default: all three)
#
#  a  2,000 current files, 1 GiB: time to decide "up to date"  vs  md5sum over the same files
#  b  four differing files of 256 MiB: fetch and write         vs  curl into files; our peak RSS
#  c  5,000 differing files of 1 KiB                           vs  curl over one connection
#
# The server is the reference update-server when it is part of the build, else bench_server;
# KIVRA_BENCH_SERVER=bench chooses bench_server always. KIVRA_BENCH_BUILD picks the build folder
# (default build-bench, configured Release), KIVRA_BENCH_RUNS the runs per case (best counts).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KIVRA_BENCH_BUILD:-$root/build-bench}
runs=${KIVRA_BENCH_RUNS:-3}
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(a b c)

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(update_bench bench_server)
reference=no
if [ "${KIVRA_BENCH_SERVER:-}" != bench ] && grep -q "^update-server:" <(cmake --build "$build" --target help 2>/dev/null | sed 's/^\.\.\. //; s/ .*//; s/$/:/'); then
    targets+=(update-server)
    reference=yes
fi
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
bench=$build/bench/update_bench

work=$(mktemp -d /tmp/kivra-bench.XXXXXX)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

serial=123456789
password=bench-pass

# start_server DATA: serves DATA/repository; sets url and server_pid.
start_server() {
    local data=$1
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    local log=$data/server.out
    if [ $reference = yes ]; then
        local srv=$build/server/update-server
        "$srv" init --data "$data" >/dev/null
        "$srv" add-user --data "$data" --serial $serial --password $password --state registered >/dev/null
        "$srv" serve --data "$data" --port 0 >"$log" 2>/dev/null &
    else
        "$build/bench/bench_server" --data "$data/repository" >"$log" &
    fi
    server_pid=$!
    for _ in $(seq 100); do
        url=$(sed -n 's/^listening on //p' "$log")
        [ -n "$url" ] && break
        sleep 0.1
    done
    [ -n "$url" ] || { echo "server did not start" >&2; exit 1; }
    export UPDATE_SERVER_URL=$url
}

now() { date +%s.%N; }
elapsed() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", e - s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

# ours CARD: one batch update on CARD; prints seconds; leaves peak RSS in $rss.
ours() {
    local out
    out=$("$bench" --card "$1" --serial $serial --password $password)
    rss=$(sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' <<<"$out")
    sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$out"
}

# make_files DIR COUNT SIZE: COUNT random files of SIZE bytes in 100-file folders below DIR.
make_files() {
    local dir=$1 count=$2 size=$3
    mkdir -p "$dir/split"
    head -c $((count * size)) /dev/urandom | split -b "$size" -a 5 -d - "$dir/split/f"
    local i=0
    for f in "$dir"/split/f*; do
        local folder=$dir/Data/d$((i / 100))
        mkdir -p "$folder"
        mv "$f" "$folder/"
        i=$((i + 1))
    done
    rmdir "$dir/split"
}

# curl_fetch CARD COUNT: one curl run, one connection: the update check, then get.php f=0..COUNT-1
# into files below CARD.
curl_fetch() {
    local card=$1 count=$2 config=$work/curl.cfg
    {
        echo "url = \"${UPDATE_SERVER_URL}script/update.php\""
        echo "data = \"serial=$serial&pwd=$password&clientversion=310\""
        echo "cookie-jar = \"$work/jar\""
        echo "output = \"/dev/null\""
        for ((i = 0; i < count; i++)); do
            echo "next"
            echo "url = \"${UPDATE_SERVER_URL}script/get.php\""
            echo "cookie = \"$work/jar\""
            echo "data = \"f=$i\""
            echo "output = \"$card/f$i\""
        done
    } >"$config"
    local s e
    s=$(now)
    curl -sS -K "$config" || echo "curl ended with status $?" >&2
    e=$(now)
    elapsed "$s" "$e"
}

report() {  # NAME OURS THEIRS TOOL TARGET
    printf '%-44s ours %8.3f s   %-8s %8.3f s   ratio %5s  (target <= %s)\n' \
        "$1" "$2" "$4" "$3" "$(ratio "$2" "$3")" "$5"
}

echo "server: $([ $reference = yes ] && echo update-server || echo bench_server)   runs: best of $runs"

for c in "${cases[@]}"; do
    case $c in
    a)
        data=$work/a
        make_files "$data/repository" 2000 $((1024 * 1024 * 1024 / 2000))
        start_server "$data"
        card=$work/a-card
        cp -r "$data/repository" "$card"
        ours "$card" >/dev/null  # warm-up: server digests, page cache
        t_ours=() t_md5=()
        for ((r = 0; r < runs; r++)); do
            t_ours+=("$(ours "$card")")
            s=$(now)
            (cd "$card" && find Data -type f -print0 | xargs -0 md5sum >/dev/null)
            e=$(now)
            t_md5+=("$(elapsed "$s" "$e")")
        done
        report "a) 2000 current files, 1 GiB, up to date" "$(best "${t_ours[@]}")" \
            "$(best "${t_md5[@]}")" md5sum 1.2
        rm -rf "$data" "$card"
        ;;
    b)
        data=$work/b
        make_files "$data/repository" 4 $((256 * 1024 * 1024))
        start_server "$data"
        card=$work/b-card
        t_ours=() t_curl=() peak=0
        for ((r = 0; r < runs; r++)); do
            rm -rf "$card" && mkdir -p "$card"
            t_ours+=("$(ours "$card")")
            [ "$rss" -gt "$peak" ] && peak=$rss
            rm -rf "$card" && mkdir -p "$card"
            t_curl+=("$(curl_fetch "$card" 4)")
        done
        report "b) 4 x 256 MiB differing, fetch and write" "$(best "${t_ours[@]}")" \
            "$(best "${t_curl[@]}")" curl 1.2
        printf '%-44s %d KiB (%.1f MiB; target < 64 MiB)\n' "   our peak RSS" "$peak" \
            "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
        rm -rf "$data" "$card"
        ;;
    c)
        data=$work/c
        make_files "$data/repository" 5000 1024
        start_server "$data"
        card=$work/c-card
        mkdir -p "$card" && ours "$card" >/dev/null  # warm-up
        t_ours=() t_curl=()
        for ((r = 0; r < runs; r++)); do
            rm -rf "$card" && mkdir -p "$card"
            t_ours+=("$(ours "$card")")
            rm -rf "$card" && mkdir -p "$card"
            t_curl+=("$(curl_fetch "$card" 5000)")
        done
        report "c) 5000 x 1 KiB differing" "$(best "${t_ours[@]}")" "$(best "${t_curl[@]}")" \
            curl 1.5
        rm -rf "$data" "$card"
        ;;
    *) echo "unknown case: $c" >&2 ;;
    esac
done
