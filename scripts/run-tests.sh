#!/usr/bin/env bash
# Runs one preset's tests: scripts/run-tests.sh <preset> [ctest args].
# A test that fails is run once more, alone, with its output shown. The run
# passes only when every such test passes on its second run; those tests are
# then listed as FLAKY (with the first run's output, which for a hang holds
# the watchdog's thread stacks), so an intermittent fault is never silent.
# With OVRA_FLAKY_FATAL=1 a FLAKY test fails the run as well. The rerun's
# log replaces ctest's LastTest.log; the first run's stays beside it as
# LastTest.first-run.log for whatever reads the whole run's output.
set -uo pipefail
cd "$(dirname "$0")/.."
preset="$1"; shift
# Most tests of the default build wait (on a camera's answer, a namespace, a
# window) more than they compute: with two jobs more than processors the
# processors stay busy (on two cores the suite takes a seventh less time).
# Under a sanitizer or an emulator the tests compute, and more jobs than
# processors only starve the streams whose timing they check.
processors="${OVRA_JOBS:-$(nproc)}"
case "$preset" in
  default) jobs="${OVRA_TEST_JOBS:-$((processors + 2))}" ;;
  *) jobs="${OVRA_TEST_JOBS:-$processors}" ;;
esac
log_dir="build/$preset/Testing/Temporary"
failed_list="$log_dir/LastTestsFailed.log"
rm -f "$log_dir/LastTest.first-run.log"

ctest --preset "$preset" -j "$jobs" --output-on-failure "$@" && exit 0
if [ ! -s "$failed_list" ]; then
  echo "=== $preset: ctest failed before running tests" >&2
  exit 1
fi
first_failures=$(cut -d: -f2- "$failed_list" | tr '\n' ' ')
echo "=== $preset: failed on the first run: $first_failures"
echo "=== $preset: running each failed test once more"
cp "$log_dir/LastTest.log" "$log_dir/LastTest.first-run.log" 2>/dev/null || true
if ctest --preset "$preset" --rerun-failed --output-on-failure "$@"; then
  echo "=== $preset: FLAKY (failed once, passed alone): $first_failures"
  if [ "${OVRA_FLAKY_FATAL:-0}" = 1 ]; then
    echo "=== $preset: FLAKY tests fail this run (OVRA_FLAKY_FATAL=1)" >&2
    exit 1
  fi
  exit 0
fi
echo "=== $preset: failed again: $(cut -d: -f2- "$failed_list" | tr '\n' ' ')" >&2
exit 1
