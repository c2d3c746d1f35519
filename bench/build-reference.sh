#!/usr/bin/env bash
# Builds libOpticore as it was at an earlier commit (default: the previous
# release, 2364b00), in a tree of its own outside the checkout, for the
# benchmarks that run it beside this build (bench_gvcp, bench_gvsp,
# bench_connect, bench_first_frame). Prints the variables that name it to
# them. Only the library is taken from that commit: the benchmarks drive it
# through its C interface with this tree's code and against this tree's
# simulated camera, so that a camera of another commit is never credited to
# its library.
#
#   bench/build-reference.sh [COMMIT]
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
cmake --preset default >/dev/null
cmake --build --preset default -j "${OVRA_JOBS:-4}" --target Opticore >&2
echo "export OVRA_BENCH_REFERENCE_LIBRARY=$tree/build/default/sdk/libOpticore.so"
echo "export OVRA_BENCH_REFERENCE_GENICAM_ROOT=$tree/sdk"
