#!/usr/bin/env bash
# Extra CI checks: the layout of every file (scripts/check-format.sh),
# each part's sources compiled as one unit (the oneunit preset), the lock
# annotations under clang's thread-safety analysis (the threadsafety
# preset: every part of the library compiled, nothing run, and probes that
# take a real path's locks against their order must fail to build), then
# the libFuzzer targets, built with clang in build/fuzz and each run
# briefly from its seed corpus. Fails on an unformatted line, or when a
# target crashes, leaks, runs out of memory or times out. Made for a 2-core
# machine: a few minutes in all.
#
# Knobs: OVRA_JOBS (parallel build jobs), OVRA_FUZZ_SECONDS (per target, default 10).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "=== format: every file against its .clang-format"
format_failed=0
bash scripts/check-format.sh || format_failed=1

JOBS="${OVRA_JOBS:-$(nproc)}"

echo "=== one unit: every part's sources compiled as one unit (compile only)"
# Sources of a unit share one anonymous namespace: a private name that two
# sources of a part both keep collides in whichever batch they meet. One
# unit per part is the batch that holds every such pair.
oneunit_failed=0
oneunit_start=$SECONDS
OVRA_JOBS="$JOBS" bash scripts/build.sh oneunit || oneunit_failed=1
echo "=== one unit: $((SECONDS - oneunit_start)) s"

echo "=== thread safety: every part of the library with -Wthread-safety as errors"
threadsafety_failed=0
OVRA_JOBS="$JOBS" bash scripts/build.sh threadsafety || threadsafety_failed=1
if [ "$threadsafety_failed" -eq 0 ]; then
  # The check itself: the probe as it stands builds; each variant that takes a
  # real path's locks wrongly must be refused by the analysis, for its reason.
  cmake --build build/threadsafety --target lock_order_probe_right || threadsafety_failed=1
  for probe in "wrong:must be acquired before" "wrong_stream:requires holding mutex 'stream.receiveLock'" \
    "wrong_lists:requires holding mutex 'stream.lock'" "wrong_lists_stream:requires holding mutex 'stream.lock'"; do
    target="lock_order_probe_${probe%%:*}"
    reason="${probe#*:}"
    if probe_out=$(cmake --build build/threadsafety --target "$target" 2>&1); then
      echo "=== thread safety: $target built; the analysis checks nothing" >&2
      threadsafety_failed=1
    elif ! grep -qF "$reason" <<<"$probe_out"; then
      echo "=== thread safety: $target failed for another reason than \"$reason\":" >&2
      echo "$probe_out" | tail -n 20 >&2
      threadsafety_failed=1
    else
      echo "=== thread safety: $target refused ($reason)"
    fi
  done
  [ "$threadsafety_failed" -ne 0 ] || echo "=== thread safety: passed"
fi

BUILD_DIR=build/fuzz
SECONDS_PER_TARGET="${OVRA_FUZZ_SECONDS:-10}"

if ! command -v clang++ >/dev/null; then
  echo "ci-extra: clang++ not found (install clang and libclang-rt-14-dev)" >&2
  exit 1
fi

echo "=== fuzz: configure $BUILD_DIR (clang, ASan+UBSan, libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOVRA_BUILD_FUZZ=ON -DOVRA_BUILD_TESTS=ON \
  -DOVRA_BUILD_CLIENT=OFF -DOVRA_BUILD_BENCH=OFF -DOVRA_BUILD_TOOLS=OFF \
  -DOVRA_SANITIZE=address \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link

echo "=== fuzz: build the fuzz targets"
cmake --build "$BUILD_DIR" --target ovra_fuzzers -j "$JOBS"

LIST="$BUILD_DIR/fuzzers.list"
if [ ! -s "$LIST" ]; then
  echo "ci-extra: no fuzz targets listed in $LIST" >&2
  exit 1
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=0
ran=0
while IFS=$'\t' read -r name binary seeds max_len; do
  [ -n "$name" ] || continue
  work="$BUILD_DIR/fuzz-work/$name"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "=== fuzz: $name for ${SECONDS_PER_TARGET}s (seeds: $seeds)"
  # New inputs go to the work corpus; the seed folder in the tree is only read.
  # An input cap of 0 leaves libFuzzer's own (4 KiB unless a seed is larger).
  if "$binary" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=2048 -timeout=10 -max_len="${max_len:-0}" \
       -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
       "$work/corpus" "$seeds" >"$work/log.txt" 2>&1; then
    echo "=== fuzz: $name passed ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/log.txt" | grep -o '[0-9]*$' || echo '?') runs)"
  else
    echo "=== fuzz: $name FAILED; last lines of $work/log.txt:" >&2
    tail -n 40 "$work/log.txt" >&2
    ls -l "$work/artifacts" >&2 || true
    failed=1
  fi
  ran=$((ran + 1))
done < "$LIST"

echo "=== fuzz: ran $ran target(s)"
[ "$format_failed" -eq 0 ] || echo "=== format: FAILED (see above)" >&2
[ "$threadsafety_failed" -eq 0 ] || echo "=== thread safety: FAILED (see above)" >&2
[ "$oneunit_failed" -eq 0 ] || echo "=== one unit: FAILED (two sources of a part keep one private name; see above)" >&2
exit $((failed || format_failed || threadsafety_failed || oneunit_failed))
