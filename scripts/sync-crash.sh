#!/usr/bin/env bash
# The long form of the sync crash test, by hand: a child process edits and syncs against the fake
# backend and is killed (SIGKILL) the given number of times (100 by default); after each kill the
# database must be intact and the next sync must lose nothing.
#   bash scripts/sync-crash.sh [kills] [seed]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
[ -d build/ci ] || cmake --preset ci
cmake --build build/ci -j "${QN_JOBS:-4}" --target test_sync
QN_CRASH_KILLS="${1:-100}" QN_CRASH_SEED="${2:-1}" \
  build/ci/tests/test_sync --gtest_also_run_disabled_tests --gtest_filter='SyncCrashTest.DISABLED_LongForm' \
  | grep -E '^crash test:|^\[ +(OK|FAILED) +\]|Failure|held |^  '
