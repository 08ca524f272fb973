#!/usr/bin/env bash
# Sets up, builds an optimised application and starts it (as a local guest).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake --preset release
cmake --build build/release -j "${QN_JOBS:-$(nproc)}" --target quorvelin
exec build/release/quorvelin "$@"
