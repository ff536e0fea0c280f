#!/usr/bin/env bash
# Builds everything and runs every test: the debug build, then the unit tests under
# AddressSanitizer + UBSan, then the worker and job tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/varnholt-runtime.XXXXXX)}
chmod 700 "$XDG_RUNTIME_DIR"
jobs=$(nproc)

echo "== debug build"
cmake --preset dev
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UBSan"
cmake --preset asan -DVARNHOLT_BUILD_GUI=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'core|cli'

echo "== ThreadSanitizer"
cmake --preset tsan -DVARNHOLT_BUILD_GUI=OFF
cmake --build build-tsan -j "$jobs" --target varnholt_core_tests
TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L core -R 'Merge|Thread|Job'
