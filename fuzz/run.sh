#!/usr/bin/env bash
# Builds the fuzz harnesses with clang (in build-fuzz) and runs each for N seconds, default 60,
# on its seed corpus plus what earlier runs found; as many at a time as there are cores
# (VARNHOLT_FUZZ_JOBS to choose). Fails when a harness finds a crash, a hang, a leak or a failed
# check; the input is kept in build-fuzz/fuzz-artifacts/<harness>/.
#   fuzz/run.sh [seconds] [harness ...]     harnesses: frame_search id3v1 id3v2_reader
#                                           id3v2_pictures lyrics3 analysis id3v2_writer
#                                           header_frame frame_walk
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
all=(frame_search id3v1 id3v2_reader id3v2_pictures lyrics3 analysis id3v2_writer header_frame
    frame_walk)
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=("${all[@]}")
build=${VARNHOLT_FUZZ_BUILD:-build-fuzz}
jobs=${VARNHOLT_FUZZ_JOBS:-$(nproc)}

if ! command -v clang++ >/dev/null; then
    echo "fuzz/run.sh: clang++ is needed" >&2
    exit 1
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARNHOLT_FUZZ=ON -DVARNHOLT_BUILD_GUI=OFF -DVARNHOLT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz -j "$jobs"

# Inputs longer than one search block (3458 bytes plus its overlap) reach the analyser's block
# loop; tags and Lyrics3 windows need a few KB.
max_len() {
    case $1 in
        analysis) echo 20000 ;;
        id3v2_reader | id3v2_pictures | id3v2_writer | frame_walk) echo 12000 ;;
        frame_search | lyrics3) echo 8000 ;;
        *) echo 4096 ;;
    esac
}

run_one() {
    local name=$1
    local work="$build/fuzz-work/$name" artifacts="$build/fuzz-artifacts/$name"
    mkdir -p "$work" "$artifacts"
    local log="$build/fuzz-artifacts/$name.log"
    if "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$(max_len "$name")" -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
        echo "fuzz $name: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs in ${seconds} s, no finding"
        return 0
    fi
    echo "fuzz $name: FINDING (log $log)" >&2
    grep -E 'ERROR|fuzz check failed|SUMMARY|Test unit written' "$log" >&2 || tail -n 30 "$log" >&2
    return 1
}

status=0
pids=()
names=()
for name in "${harnesses[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        sleep 1
    done
    run_one "$name" &
    pids+=($!)
    names+=("$name")
done
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || status=1
done
exit $status
