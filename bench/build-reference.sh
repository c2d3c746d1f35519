#!/usr/bin/env bash
# Builds libOpticore as it was at an earlier commit (default: the previous
# release, 2364b00), in a tree of its own outside the checkout, for the
# benchmarks that run it beside this build (bench_gvcp, bench_gvsp,
# bench_connect). Prints the variables that name it to them.
#
#   bench/build-reference.sh [COMMIT]
#   OVRA_REFERENCE_BENCH=1 bench/build-reference.sh: bench_connect of that
#     commit too, for OVRA_BENCH_REFERENCE (its rounds run by its own code)
set -euo pipefail
cd "$(dirname "$0")/.."
commit="${1:-2364b00}"
tree="${OVRA_REFERENCE_DIR:-${TMPDIR:-/tmp}/ovra-reference-$commit}"
if [ ! -f "$tree/CMakeLists.txt" ]; then
  mkdir -p "$tree"
  git archive "$commit" | tar -x -C "$tree"
fi
cd "$tree"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ "${OVRA_REFERENCE_BENCH:-0}" = 1 ]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "${OVRA_JOBS:-4}" --target Opticore bench_connect >&2
  echo "export OVRA_BENCH_REFERENCE=\"$commit=$tree/build/default/bench/connect/bench_connect\""
else
  cmake --preset default >/dev/null
  cmake --build --preset default -j "${OVRA_JOBS:-4}" --target Opticore >&2
fi
echo "export OVRA_BENCH_REFERENCE_LIBRARY=$tree/build/default/sdk/libOpticore.so"
echo "export OVRA_BENCH_REFERENCE_GENICAM_ROOT=$tree/sdk"
