#!/usr/bin/env bash
# Runs the gui, netns and driver tests of the default build with every core
# busy: a CPU hog (stress-ng) on each core, bounded in time and ended by a
# trap however the run ends. Tests assert behaviour, never rates, so they
# must hold here: a test that fails again on its rerun fails the stage, and
# so does a test that passes only on its rerun (reported FLAKY): an
# intermittent fault under load is a fault.
#
#   scripts/ci-stress.sh [ctest args]
# Knobs: OVRA_STRESS_SECONDS (hog's upper bound, default 2400),
#        OVRA_STRESS_LABELS (ctest label regex, default gui|netns|driver),
#        OVRA_FLAKY_FATAL (default 1; 0 only reports FLAKY tests).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v stress-ng >/dev/null; then
  echo "ci-stress: stress-ng not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
bash scripts/build.sh default

labels="${OVRA_STRESS_LABELS:-gui|netns|driver}"
hog=""
stop_hog() {
  if [ -n "$hog" ]; then
    kill "$hog" 2>/dev/null || true
    wait "$hog" 2>/dev/null || true
    hog=""
  fi
}
trap stop_hog EXIT INT TERM
stress-ng --cpu "$(nproc)" --timeout "${OVRA_STRESS_SECONDS:-2400}s" --quiet &
hog=$!
echo "ci-stress: $(nproc) CPU hogs (stress-ng pid $hog); tests labelled $labels"
OVRA_FLAKY_FATAL="${OVRA_FLAKY_FATAL:-1}" bash scripts/run-tests.sh default -L "$labels" "$@"
