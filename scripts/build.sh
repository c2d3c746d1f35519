#!/usr/bin/env bash
# Configure and build one preset: scripts/build.sh [default|asan|tsan] [extra cmake --build args]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"; shift || true
jobs="${OVRA_JOBS:-$(nproc)}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs" "$@"
