#!/usr/bin/env bash
# Builds the database tests with ThreadSanitizer (clang, its own build folder) and runs the tests
# that use the logger and the diagnostic log from the database worker and the UI thread at once.
#   scripts/tsan.sh [gtest filter, default the threaded logging tests]
# Qt's own libraries are not built with ThreadSanitizer: what it reports inside them is suppressed
# (scripts/tsan.supp); a race in our code is still reported and fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

filter="${1:-LoggingThreads*}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

cmake --preset tsan
cmake --build build/tsan -j "${QN_JOBS:-$(nproc)}" --target test_database
build/tsan/tests/test_database --gtest_brief=1 --gtest_filter="$filter"
