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

# A kernel with IA-32 emulation switched off (some virtual machines) runs the
# test programs under qemu-i386 (cmake/i386.cmake). There a few tests cannot
# work and are left out, by name: those that start 32-bit programs of the
# build themselves (the installed-SDK consumers, the acquire example, the
# simulated camera's program), the load-footprint test (the emulator's own
# memory counts), the ioctl on a foreign descriptor (the emulator answers
# ENOSYS where the kernel answers ENOTTY) and the socket's system-drop count
# (the emulator passes no SO_RXQ_OVFL control message on). The preset runs
# each gtest suite in one process, so the gtest cases are left out by a
# gtest filter (tests/GtestSuites.cmake), the other programs by name.
if grep -q '^OVRA_I386_RUNS_NATIVELY:BOOL=OFF' build/i386/CMakeCache.txt; then
  emulated='^(capi_c_.*|LibraryLoad\.FootprintBeforeAnyWork)$'
  export OVRA_GTEST_EXCLUDE='CSimCamPeerTest.Program*:CRequestTest.DeviceNodeIsServedThroughTheSystemCallSeam'
  OVRA_GTEST_EXCLUDE+=':UdpBatch.SystemDropsAreCountedAgainstWhatWasSent'
  echo "=== i386: this kernel runs no 32-bit programs; tests run under qemu-i386, without: $emulated $OVRA_GTEST_EXCLUDE"
  set -- -E "$emulated" "$@"
fi
bash scripts/run-tests.sh i386 "$@"
