#!/usr/bin/env bash
# The long form of the sync crash test, by hand: a child process edits and syncs against the fake
# backend and is killed (SIGKILL) the given number of times (100 by default); after each kill the
# database must be intact and the next sync must lose nothing.
#   bash scripts/sync-crash.sh [kills] [seed]
set -euo pipefail
QN_CRASH_KILLS="${1:-100}" QN_CRASH_SEED="${2:-1}" \
  bash "$(dirname "${BASH_SOURCE[0]}")/sync-long-form.sh" 'SyncCrashTest.DISABLED_LongForm' '^crash test:|held '
