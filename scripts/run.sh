#!/usr/bin/env bash
# Sets up, builds an optimised application and starts it (as a local guest). The program runs in
# the foreground until its window is closed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# The window needs a display; without one Qt aborts, so say so before building for minutes.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: run this from a desktop session, or under Xvfb (xvfb-run bash scripts/run.sh)." >&2
  exit 1
fi

bash scripts/install-deps.sh

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# A local guest needs no account and no sign-in service. Signing in needs the service's address
# (QN_SUPABASE_URL, for the build) and its public key (SUPABASE_ANON_KEY, in the environment or in
# .env.develop next to the program); the address given here, or none, replaces an earlier build's.
cmake --preset release -DQN_SUPABASE_URL="${QN_SUPABASE_URL:-}"
cmake --build build/release -j "${QN_JOBS:-$(nproc)}" --target quorvelin
exec build/release/quorvelin "$@"
