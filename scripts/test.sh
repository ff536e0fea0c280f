#!/usr/bin/env bash
# Builds everything and runs every test: the debug build with all tests (the large-file and kill
# tests included, the replay of every fuzz corpus, and an install into a temporary prefix with the
# .deb built from it), the unit, command-line, window and corpus-replay tests again under
# AddressSanitizer + UBSan, the worker, job and merge-dialog tests under ThreadSanitizer, a short
# run of every fuzz harness, the source format check, and clang-tidy over the programs' sources
# (formats/, merge/, cli/, ui/, app/ and the add benchmark; not the tests), findings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/varnholt-runtime.XXXXXX)}
chmod 700 "$XDG_RUNTIME_DIR"
jobs=$(nproc)
start=$SECONDS
stage() { echo; echo "== $1 ($((SECONDS - start)) s so far)"; }

stage "format check"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

stage "lint"
cmake --preset lint
cmake --build build-lint -j "$jobs"

stage "debug build"
cmake --preset dev
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

stage "AddressSanitizer + UBSan"
cmake --preset asan
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'core|cli|ui|fuzz'

stage "ThreadSanitizer"
cmake --preset tsan
cmake --build build-tsan -j "$jobs" --target varnholt_core_tests tst_MPEGmergeDialog
TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R 'Merge|Thread|Job|tst_MPEGmergeDialog'

stage "fuzz smoke runs"
fuzz/run.sh 60

stage "done"
