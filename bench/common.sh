# Shared by the benchmark scripts: packages, the Release build of varnholt-cli, a work folder.
# Source it; it sets ROOT, CLI and WORK (removed on exit unless KEEP_WORK=1).

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/deps.sh" bench

# A Release build of the command line only (no window, no tests) unless CLI names one.
if [ -z "${CLI:-}" ]; then
    build="${BENCH_BUILD_DIR:-$ROOT/build-bench}"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DVARNHOLT_BUILD_GUI=OFF -DVARNHOLT_BUILD_TESTS=OFF >/dev/null
    fi
    cmake --build "$build" --target varnholt-cli >/dev/null
    CLI="$build/bin/varnholt-cli"
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/varnholt-bench.XXXXXX")"
cleanup() { [ "${KEEP_WORK:-0}" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT

echo "varnholt-cli: $CLI ($("$CLI" --version))"
echo "machine: $(nproc) cores, $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
