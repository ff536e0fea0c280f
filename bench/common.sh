# Shared by the benchmark scripts: packages, the Release build of varnholt-cli, a work folder,
# and the Python helpers in bench_files.py on the module path. Source it; it sets ROOT, CLI and
# WORK (removed on exit unless KEEP_WORK=1); with BENCH_GUI=1 set before, the build has the window
# too and ADD names the window's add benchmark.

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/deps.sh" bench

# A Release build of the command line only (no window, no tests) unless CLI names one; with
# BENCH_GUI=1 one with the window, always built.
if [ "${BENCH_GUI:-0}" = 1 ]; then
    build="${BENCH_GUI_BUILD_DIR:-$ROOT/build-bench-gui}"
    options=(-DVARNHOLT_BUILD_GUI=ON)
    targets=(varnholt-cli varnholt-add-bench)
    CLI=""
else
    build="${BENCH_BUILD_DIR:-$ROOT/build-bench}"
    options=(-DVARNHOLT_BUILD_GUI=OFF)
    targets=(varnholt-cli)
fi
if [ -z "${CLI:-}" ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" \
            -DVARNHOLT_BUILD_TESTS=OFF >/dev/null
    fi
    cmake --build "$build" --target "${targets[@]}" >/dev/null
    CLI="$build/bin/varnholt-cli"
    ADD="$build/bin/varnholt-add-bench"
fi
export PYTHONPATH="$ROOT/bench${PYTHONPATH:+:$PYTHONPATH}"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/varnholt-bench.XXXXXX")"
cleanup() { [ "${KEEP_WORK:-0}" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT

echo "varnholt-cli: $CLI ($("$CLI" --version))"
echo "machine: $(nproc) cores, $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
