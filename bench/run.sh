#!/usr/bin/env bash
# Benchmarks of the real program against standard tools (not a test; prints medians and ratios,
# asserts nothing). Builds Release into build-bench, makes its data under /tmp and removes it
# after.
#
#   bench/run.sh [a] [b] [c]      (default: all three)
#
#  a  2,000 current files, 1 GiB: deciding "up to date"    vs  md5sum over the same files
#  b  four differing files of 256 MiB: fetch and write     vs  curl into files, one connection
#                                                           vs  curl, then md5sum, then sync
#                                                               (what we guarantee: digests of
#                                                               what was written, on the card)
#  c  5,000 differing files of 1 KiB                       vs  curl, one connection
#
# "Ours" is `UPDATE --console --no-news b --card CARD` against the reference update-server, as a
# user runs it; its peak RSS comes from /usr/bin/time -v. The CPU seconds (user + system) of each
# side are printed too: on a busy machine they tell what the wall-clock times cannot. Runs alternate between us and the tools
# (so a burst of load elsewhere hits both), every timed run starts with the card's earlier writes
# synced, and the median of each counts. KIVRA_BENCH_BUILD picks the build folder (default
# build-bench, configured Release), KIVRA_BENCH_RUNS the runs per case (default 5, 9 for c),
# KIVRA_BENCH_UPDATE another UPDATE program to measure (an earlier build, for a before and after).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KIVRA_BENCH_BUILD:-$root/build-bench}
runs=${KIVRA_BENCH_RUNS:-5}
# Case c makes 5,000 files right after the last run's were deleted; on a file system that
# steps over recently deleted inodes that cost moves from run to run, so c takes more runs.
runs_c=${KIVRA_BENCH_RUNS:-9}
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(a b c)

if [ ! -f "$build/CMakeCache.txt" ]; then
    launcher=()
    command -v ccache >/dev/null 2>&1 &&
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j2 --target UPDATE update-server >/dev/null
update=${KIVRA_BENCH_UPDATE:-$build/app/UPDATE}
server=$build/server/update-server

work=$(mktemp -d /tmp/kivra-bench.XXXXXX)
server_pid=
stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=
    fi
}
cleanup() {
    stop_server
    rm -rf "$work"
}
trap cleanup EXIT

serial=123456789
password=bench-pass

# start_server DATA: serves DATA/repository; sets url and server_pid.
start_server() {
    local data=$1 log=$1/server.out
    stop_server
    "$server" init --data "$data" >/dev/null
    "$server" add-user --data "$data" --serial $serial --password $password --state registered >/dev/null
    "$server" serve --data "$data" --port 0 >"$log" 2>/dev/null &
    server_pid=$!
    url=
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
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# fresh_card CARD: an empty card holding only the credentials; earlier writes are on the disk.
fresh_card() {
    rm -rf "$1" && mkdir -p "$1"
    printf 'serial=%s\r\npass=%s\r\n' $serial $password >"$1/pass.ini"
    sync
}

# cpu_spent BEFORE AFTER: user + system seconds of the children that ended between two outputs
# of `times` (run in the measuring shell itself, not in a $(...), whose children are its own).
cpu_spent() {
    awk 'FNR == 2 { for (i = 1; i <= 2; i++) { split($i, p, "m"); t[FILENAME] += p[1] * 60 + p[2] } }
         END { printf "%.3f", t[ARGV[2]] - t[ARGV[1]] }' "$1" "$2"
}

# ours CARD: one batch update of CARD; prints seconds. Leaves "CPU-SECONDS PEAK-RSS-KIB" in
# $work/last (the caller runs it in a subshell).
ours() {
    local card=$1 s e status=0 rss=0
    times >"$work/cpu0"
    s=$(now)
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -v -o "$work/time.out" "$update" --console --no-news b --card "$card" \
            >/dev/null 2>"$work/ours.err" || status=$?
        rss=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.out")
    else
        "$update" --console --no-news b --card "$card" >/dev/null 2>"$work/ours.err" || status=$?
    fi
    e=$(now)
    if [ $status -ne 0 ]; then
        echo "UPDATE ended with status $status:" >&2
        cat "$work/ours.err" >&2
        exit 1
    fi
    times >"$work/cpu1"
    echo "$(cpu_spent "$work/cpu0" "$work/cpu1") $rss" >"$work/last"
    elapsed "$s" "$e"
}

# Appends the CPU seconds of the last measured run to the array named $1.
note_cpu() {
    local -n list=$1
    list+=("$(cut -d' ' -f1 "$work/last")")
}

# The peak RSS (KiB) of the last measured run.
last_rss() { cut -d' ' -f2 "$work/last"; }

# make_files DIR COUNT SIZE: COUNT random files of SIZE bytes in 100-file folders below DIR/Data.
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

# curl_config CARD COUNT: one curl run, one connection: the update check, then get.php
# f=0..COUNT-1 into files in 100-file folders below CARD, as the card holds them.
curl_config() {
    local card=$1 count=$2
    echo "url = \"${UPDATE_SERVER_URL}script/update.php\""
    echo "data = \"serial=$serial&pwd=$password&clientversion=310\""
    echo "cookie-jar = \"$work/jar\""
    echo "output = \"/dev/null\""
    for ((i = 0; i < count; i++)); do
        echo "next"
        echo "url = \"${UPDATE_SERVER_URL}script/get.php\""
        echo "cookie = \"$work/jar\""
        echo "data = \"f=$i\""
        echo "create-dirs"
        echo "output = \"$card/Data/d$((i / 100))/f$i\""
    done
}

# curl_fetch CARD COUNT [durable]: prints seconds. "durable" adds what the update guarantees:
# the digest of every file as written, and the card synced.
curl_fetch() {
    local card=$1 count=$2 config=$work/curl.cfg s e
    curl_config "$card" "$count" >"$config"
    times >"$work/cpu0"
    s=$(now)
    curl -sS -K "$config" || echo "curl ended with status $?" >&2
    [ "$(head -c 2 "$card/Data/d0/f0" 2>/dev/null)" = BF ] || echo "curl did not fetch the files" >&2
    if [ "${3:-}" = durable ]; then
        (cd "$card" && find Data -type f -print0 | xargs -0 md5sum >/dev/null)
        sync -f "$card"
    fi
    e=$(now)
    times >"$work/cpu1"
    echo "$(cpu_spent "$work/cpu0" "$work/cpu1") 0" >"$work/last"
    elapsed "$s" "$e"
}

report() {  # NAME OURS TOOL THEIRS TARGET
    printf '%-32s ours %7.3f s   %-14s %7.3f s   ratio %5s  (target <= %s)\n' \
        "$1" "$2" "$3" "$4" "$(ratio "$2" "$4")" "$5"
}

cpu_report() {  # OURS-LIST-NAME, then TOOL LIST-NAME pairs: median CPU seconds (user + system)
    local -n mine=$1
    local line
    line=$(printf '%-32s ours %7.3f s' "   CPU, user + system" "$(median "${mine[@]}")")
    shift
    while [ $# -ge 2 ]; do
        local -n theirs=$2
        line+=$(printf '   %-14s %7.3f s' "$1" "$(median "${theirs[@]}")")
        shift 2
    done
    echo "$line"
}

echo "UPDATE --console against update-server; median of $runs alternating runs (c: $runs_c); load: $(cut -d' ' -f1-3 /proc/loadavg)"

for c in "${cases[@]}"; do
    case $c in
    a)
        data=$work/a
        make_files "$data/repository" 2000 $((1024 * 1024 * 1024 / 2000))
        start_server "$data"
        card=$work/a-card
        cp -r "$data/repository" "$card"
        printf 'serial=%s\r\npass=%s\r\n' $serial $password >"$card/pass.ini"
        sync
        ours "$card" >/dev/null  # warm-up: the server's digests, the page cache
        t_ours=() t_md5=() c_ours=() c_md5=()
        for ((r = 0; r < runs; r++)); do
            t_ours+=("$(ours "$card")")
            note_cpu c_ours
            times >"$work/cpu0"
            s=$(now)
            (cd "$card" && find Data -type f -print0 | xargs -0 md5sum >/dev/null)
            e=$(now)
            times >"$work/cpu1"
            t_md5+=("$(elapsed "$s" "$e")")
            c_md5+=("$(cpu_spent "$work/cpu0" "$work/cpu1")")
        done
        report "a) 2000 current files, 1 GiB" "$(median "${t_ours[@]}")" md5sum \
            "$(median "${t_md5[@]}")" 0.9
        cpu_report c_ours md5sum c_md5
        rm -rf "$data" "$card"
        ;;
    b)
        data=$work/b
        make_files "$data/repository" 4 $((256 * 1024 * 1024))
        start_server "$data"
        card=$work/b-card
        fresh_card "$card" && ours "$card" >/dev/null  # warm-up: the server's digests
        t_ours=() t_curl=() t_durable=() c_ours=() c_curl=() c_durable=() peak=0
        for ((r = 0; r < runs; r++)); do
            fresh_card "$card"
            t_ours+=("$(ours "$card")")
            note_cpu c_ours
            [ "$(last_rss)" -gt "$peak" ] && peak=$(last_rss)
            fresh_card "$card"
            t_curl+=("$(curl_fetch "$card" 4)")
            note_cpu c_curl
            fresh_card "$card"
            t_durable+=("$(curl_fetch "$card" 4 durable)")
            note_cpu c_durable
        done
        m_ours=$(median "${t_ours[@]}")
        report "b) 4 x 256 MiB differing" "$m_ours" curl "$(median "${t_curl[@]}")" 1.5
        report "" "$m_ours" "curl+md5+sync" "$(median "${t_durable[@]}")" 0.6
        cpu_report c_ours curl c_curl curl+md5+sync c_durable
        printf '%-32s %d KiB (%.1f MiB; target < 64 MiB)\n' "   our peak RSS" "$peak" \
            "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
        rm -rf "$data" "$card"
        ;;
    c)
        data=$work/c
        make_files "$data/repository" 5000 1024
        start_server "$data"
        card=$work/c-card
        fresh_card "$card" && ours "$card" >/dev/null  # warm-up
        t_ours=() t_curl=() c_ours=() c_curl=()
        for ((r = 0; r < runs_c; r++)); do
            fresh_card "$card"
            t_ours+=("$(ours "$card")")
            note_cpu c_ours
            fresh_card "$card"
            t_curl+=("$(curl_fetch "$card" 5000)")
            note_cpu c_curl
        done
        report "c) 5000 x 1 KiB differing" "$(median "${t_ours[@]}")" curl \
            "$(median "${t_curl[@]}")" 1.0
        cpu_report c_ours curl c_curl
        rm -rf "$data" "$card"
        ;;
    *) echo "unknown case: $c" >&2 ;;
    esac
done
