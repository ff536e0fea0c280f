# Shared by the benchmark scripts: packages, the Release build of varnholt-cli (with
# BENCH_GUI=1 also of the window's add benchmark), a python3 with mutagen, a work folder.
# Source it; it sets ROOT, CLI (and ADD with BENCH_GUI=1), PYTHON and WORK (removed on exit
# unless KEEP_WORK=1).

set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/deps.sh" bench

# The first python3 on PATH that has mutagen (one earlier in PATH, e.g. a version manager's, may
# lack it); PYTHON names another.
if [ -z "${PYTHON:-}" ]; then
    for candidate in $(type -ap python3); do
        if "$candidate" -c "import mutagen" 2>/dev/null; then PYTHON="$candidate"; break; fi
    done
    if [ -z "${PYTHON:-}" ]; then
        echo "no python3 with mutagen on PATH: install python3-mutagen" >&2
        exit 1
    fi
fi
# The Python parts import their shared helpers from bench/.
export PYTHONPATH="$ROOT/bench${PYTHONPATH:+:$PYTHONPATH}"

# A Release build (no tests) of the command line, unless CLI names one; with BENCH_GUI=1 of the
# window's add benchmark too.
build=
if [ "${BENCH_GUI:-0}" = 1 ]; then
    build="${BENCH_GUI_BUILD_DIR:-$ROOT/build-bench-gui}"
    options=(-DVARNHOLT_BUILD_TESTS=OFF)
    targets=(varnholt-cli varnholt-add-bench)
    ADD="$build/bin/varnholt-add-bench"
elif [ -z "${CLI:-}" ]; then
    build="${BENCH_BUILD_DIR:-$ROOT/build-bench}"
    options=(-DVARNHOLT_BUILD_GUI=OFF -DVARNHOLT_BUILD_TESTS=OFF)
    targets=(varnholt-cli)
fi
if [ -n "$build" ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
    fi
    cmake --build "$build" --target "${targets[@]}" >/dev/null
    CLI="$build/bin/varnholt-cli"
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/varnholt-bench.XXXXXX")"
cleanup() { [ "${KEEP_WORK:-0}" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT

echo "varnholt-cli: $CLI ($("$CLI" --version))"
echo "machine: $(nproc) cores, $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
