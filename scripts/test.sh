#!/usr/bin/env bash
# Builds everything and runs every test: the debug build with all tests (the large-file and kill
# tests included, the replay of every fuzz corpus, and an install into a temporary prefix with the
# .deb built from it), the unit, command-line, window and corpus-replay tests again under
# AddressSanitizer + UBSan, every test that starts a thread under ThreadSanitizer, a short
# run of every fuzz harness, the source format check, and clang-tidy over the programs' sources
# (formats/, merge/, cli/, ui/, app/ and the add benchmark; not the tests), findings as errors.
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
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'core|cli|ui|fuzz'

stage "ThreadSanitizer"
# Every test that starts a thread: the worker and the job, the window's file adder and merge
# dialog, and the command-line program's merges. The GoogleTest programs run as one process each
# (ThreadSanitizer starts slowly). Left out for time: the merges and rewrites of files of several
# GiB, the kill tests (they run the program the command-line tests run here), the two
# command-line cases with a big input, and the corpus analyses, which start no thread. QProcess forks the threaded test program; the child only
# starts the tool, hence die_after_fork=0.
cmake --preset tsan
cmake --build build-tsan -j "$jobs" --target varnholt_core_tests varnholt_integration_tests \
    varnholt-cli varnholt_cli_tests tst_MPEGmergeDialog tst_FMain tst_EndToEnd tst_AbortStress \
    tst_FMainUse tst_FileListView tst_TagEditorPanel tst_Accessibility
tsan="halt_on_error=1 ignore_noninstrumented_modules=1 die_after_fork=0"
tsan+=" suppressions=$PWD/tests/tsan.supp"
TSAN_OPTIONS=$tsan build-tsan/bin/varnholt_core_tests --gtest_brief=1
TSAN_OPTIONS=$tsan build-tsan/bin/varnholt_integration_tests --gtest_brief=1 \
    --gtest_filter='-LargeFileTest.*:LargeRewriteTest.*:KillTest.*:MergeKillTest.*:CorpusTest.EveryFileAnalysesSoundly:CorpusTest.PlayTimesAgreeWithFfmpeg'
TSAN_OPTIONS=$tsan ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L 'cli|ui' \
    -E 'cli\.(fault_during_merge|two_jobs_one_output)|tst_FileListModel|tst_IniFile'

stage "fuzz smoke runs"
fuzz/run.sh 60

stage "done"
