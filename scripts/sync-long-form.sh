#!/usr/bin/env bash
# Builds the sync tests and runs one of their long forms (a disabled test), keeping the lines that
# say how it went. Used by sync-convergence.sh and sync-crash.sh.
#   bash scripts/sync-long-form.sh <test name> <pattern of the lines to keep>
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
[ -d build/ci ] || cmake --preset ci
cmake --build build/ci -j "${QN_JOBS:-4}" --target test_sync
build/ci/tests/test_sync --gtest_also_run_disabled_tests --gtest_filter="$1" | grep -E "$2|^\[ +(OK|FAILED) +\]|Failure|^  "
