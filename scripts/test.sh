#!/usr/bin/env bash
# Builds everything and runs every test: the debug build with all tests (the large-file and kill
# tests included, the replay of every fuzz corpus, and an install into a temporary prefix with the
# .deb built from it), the unit, command-line, window and corpus-replay tests again under
# AddressSanitizer + UBSan, every test that starts a thread under ThreadSanitizer, a short
# run of every fuzz harness, the source format check, and clang-tidy over the programs' sources
# (formats/, merge/, cli/, ui/, app/ and the add benchmark; not the tests), findings as errors.
# The sanitizer stages run the tests labelled asan and tsan; each test's labels are set where it
# is declared (cmake/TestStages.cmake), the fuzz harnesses are those fuzz/CMakeLists.txt declares.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/varnholt-runtime.XXXXXX")}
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
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L '^asan$'

stage "ThreadSanitizer"
# Every test that starts a thread: the worker and the job, the window's file adder and merge
# dialog, and the command-line program's merges; the GoogleTest programs run as one process each
# (ThreadSanitizer starts slowly). The target tsan-programs builds what they run. QProcess forks
# the threaded test program; the child only starts the tool, hence die_after_fork=0.
cmake --preset tsan
cmake --build build-tsan -j "$jobs" --target tsan-programs
tsan="halt_on_error=1 ignore_noninstrumented_modules=1 die_after_fork=0"
tsan+=" suppressions=$PWD/tests/tsan.supp"
TSAN_OPTIONS=$tsan ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L '^tsan$'

stage "fuzz smoke runs"
fuzz/run.sh 60

stage "done"
