#!/usr/bin/env bash
# CI stage of the 32-bit x86 build: installs the i386 libraries (multiarch),
# builds the `i386` preset's test programs only (the library, the driver
# logic with its host layers, the simulated camera and the tests; unity
# builds, no viewer, no benchmarks) and runs the `unit`, `netns` and `driver`
# tests as 32-bit programs. aravis, the outside peer of some namespace tests,
# stays the x86-64 Debian package on the far side of the veth pair.
#
# Knobs: OVRA_JOBS (parallel build and test jobs).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps-i386.sh
bash scripts/build.sh i386
bash scripts/run-tests.sh i386 "$@"
