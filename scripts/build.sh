#!/usr/bin/env bash
# Configure and build one preset: scripts/build.sh [default|asan|tsan] [extra cmake --build args]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"; shift || true
jobs="${OVRA_JOBS:-$(nproc)}"
# ccache keys on paths below the checkout, so a clone elsewhere on the same
# machine (CI's) still finds what this one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs" "$@"
