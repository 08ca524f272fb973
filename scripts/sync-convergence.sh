#!/usr/bin/env bash
# The long form of the sync convergence test, by hand: two devices make the given number of random
# edits each (1000 by default) against the fake backend with injected faults, then must agree
# without a lost edit.
#   bash scripts/sync-convergence.sh [seed] [edits per device]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
[ -d build/ci ] || cmake --preset ci
cmake --build build/ci -j "${QN_JOBS:-4}" --target test_sync
QN_CONVERGENCE_SEED="${1:-1}" QN_CONVERGENCE_EDITS="${2:-1000}" \
  build/ci/tests/test_sync --gtest_also_run_disabled_tests --gtest_filter='ConvergenceTest.DISABLED_LongForm' \
  | grep -E '^convergence:|^\[ +(OK|FAILED) +\]|Failure|final |^  '
