#!/usr/bin/env bash
# The long form of the sync convergence test, by hand: two devices make the given number of random
# edits each (1000 by default) against the fake backend with injected faults, then must agree
# without a lost edit.
#   bash scripts/sync-convergence.sh [seed] [edits per device]
set -euo pipefail
QN_CONVERGENCE_SEED="${1:-1}" QN_CONVERGENCE_EDITS="${2:-1000}" \
  bash "$(dirname "${BASH_SOURCE[0]}")/sync-long-form.sh" 'ConvergenceTest.DISABLED_LongForm' '^convergence:|final '
