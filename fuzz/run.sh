#!/usr/bin/env bash
# Builds the fuzz harnesses with clang (in build-fuzz) and runs each for N seconds, default 60,
# on its seed corpus plus what earlier runs found; as many at a time as there are cores
# (VARNHOLT_FUZZ_JOBS to choose). Fails when a harness finds a crash, a hang, a leak or a failed
# check; the input is kept in build-fuzz/fuzz-artifacts/<harness>/.
#   fuzz/run.sh [seconds] [harness ...]     the harnesses are those fuzz/CMakeLists.txt declares
#                                           (default: all of them)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=${VARNHOLT_FUZZ_BUILD:-build-fuzz}
jobs=${VARNHOLT_FUZZ_JOBS:-$(nproc)}

if ! command -v clang++ >/dev/null; then
    echo "fuzz/run.sh: clang++ is needed" >&2
    exit 1
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARNHOLT_FUZZ=ON -DVARNHOLT_BUILD_GUI=OFF -DVARNHOLT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz -j "$jobs"

# The build's harnesses, each with its longest input.
declare -A max_len
while read -r name length; do
    max_len[$name]=$length
done <"$build/fuzz-harnesses.txt"
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
    while read -r name _; do
        harnesses+=("$name")
    done <"$build/fuzz-harnesses.txt"
fi
for name in "${harnesses[@]}"; do
    if [ -z "${max_len[$name]:-}" ]; then
        echo "fuzz/run.sh: no harness $name; there are: $(cut -d' ' -f1 "$build/fuzz-harnesses.txt" | xargs)" >&2
        exit 2
    fi
done

run_one() {
    local name=$1
    local work="$build/fuzz-work/$name" artifacts="$build/fuzz-artifacts/$name"
    mkdir -p "$work" "$artifacts"
    local log="$build/fuzz-artifacts/$name.log"
    if "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="${max_len[$name]}" -print_final_stats=1 -artifact_prefix="$artifacts/" \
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
