#!/usr/bin/env bash
# Sets up, builds (clang++, AddressSanitizer + UBSan) and runs every test through CTest, then says
# how many tests (not test programs) passed and failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh

# ccache hits across clones need one base folder and a build folder inside the checkout.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:strict_init_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

# Every include follows the layers: a file includes its own layer and those below it.
python3 scripts/check-layers.py
# The build compiles sources in batches: file-local names stay unique within a target.
python3 scripts/check-unique-names.py
# Readable in pieces: no function in src/ over 150 lines, no file in src/state or src/screens over 700.
python3 scripts/check-sizes.py

jobs="${QN_JOBS:-$(nproc)}"
cmake --preset ci
# Everything, the fuzz programs and the benchmarks included: they are linked against these layers (not
# run; scripts/fuzz.sh builds the fuzz programs with coverage and runs them, the benchmarks are run by
# hand from a Release build), so a fuzz program or benchmark the change broke fails here.
cmake --build build/ci -j "$jobs"
# The screens' QML against the module's generated type information: unqualified access, unknown
# types and properties, failed imports and bad bindings fail the run.
if ! lint="$(cmake --build build/ci --target qn_screens_qmllint 2>&1)"; then
  echo "$lint"
  exit 1
fi

# Each test program writes its results here; the closing line adds them up.
results="$root/build/ci/test-results"
rm -rf "$results"
mkdir -p "$results"
export GTEST_OUTPUT="xml:$results/"
set +e
ctest --test-dir build/ci --output-on-failure -j "$jobs" "$@"
status=$?
set -e

passed=0
failed=0
for report in "$results"/*.xml; do
  [ -e "$report" ] || continue
  # The first element after the XML declaration is <testsuites tests=".." failures=".." ...>.
  line="$(grep -m1 -o '<testsuites [^>]*>' "$report")"
  tests="$(sed -n 's/.* tests="\([0-9]*\)".*/\1/p' <<<"$line")"
  failures="$(sed -n 's/.* failures="\([0-9]*\)".*/\1/p' <<<"$line")"
  errors="$(sed -n 's/.* errors="\([0-9]*\)".*/\1/p' <<<"$line")"
  disabled="$(sed -n 's/.* disabled="\([0-9]*\)".*/\1/p' <<<"$line")"
  failed=$((failed + ${failures:-0} + ${errors:-0}))
  passed=$((passed + ${tests:-0} - ${failures:-0} - ${errors:-0} - ${disabled:-0}))
done
if [ "$failed" -gt 0 ]; then
  # The names of the failed tests, so the end of the log says which ones.
  python3 - "$results" <<'PY'
import glob, sys, xml.etree.ElementTree as ET
for report in sorted(glob.glob(sys.argv[1] + "/*.xml")):
    for case in ET.parse(report).getroot().iter("testcase"):
        if case.find("failure") is not None or case.find("error") is not None:
            print("FAILED:", case.get("classname") + "." + case.get("name"))
PY
fi
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
  # A program that crashed wrote no report: count it as a failure.
  failed=1
fi
echo "$passed passed, $failed failed"
exit "$status"
