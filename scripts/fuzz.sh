#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each one.
#   scripts/fuzz.sh [seconds per target, default 60] [inputs per target, default unlimited]
# Corpora grow under build/fuzz/corpus/<target>; a crash leaves its input in build/fuzz/artifacts.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

seconds="${1:-60}"
runs="${2:--1}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

targets=()
for src in fuzz/*.cpp; do
  targets+=("$(basename "$src" .cpp)")
done

cmake --preset fuzz
cmake --build build/fuzz -j "${QN_JOBS:-$(nproc)}" --target "${targets[@]}"

mkdir -p build/fuzz/artifacts
status=0
for target in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$target"
  mkdir -p "$corpus"
  if [ -d "fuzz/seeds/$target" ]; then
    cp -n fuzz/seeds/"$target"/* "$corpus"/ 2>/dev/null || true
  fi
  echo "== $target"
  if ! "build/fuzz/fuzz/$target" "$corpus" -max_total_time="$seconds" -runs="$runs" \
      -artifact_prefix="build/fuzz/artifacts/$target-" -print_final_stats=1 2>&1 | tail -n 25; then
    status=1
  fi
done
exit $status
