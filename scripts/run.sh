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
# A local guest needs no account, but the hosted sign-in client wants an address and a public key
# to start: placeholders stand in unless real ones are given (QN_SUPABASE_URL for the build,
# SUPABASE_ANON_KEY in the environment or in .env.develop next to the program).
cmake --preset release -DQN_SUPABASE_URL="${QN_SUPABASE_URL:-https://auth.quorvelin.example}"
cmake --build build/release -j "${QN_JOBS:-$(nproc)}" --target quorvelin
export SUPABASE_ANON_KEY="${SUPABASE_ANON_KEY:-local-guest}"
exec build/release/quorvelin "$@"
