#!/usr/bin/env bash
# The README's test command in a clone on its own, as a user who clones the
# repository has it: the checkout's HEAD cloned into a temporary folder with
# no shared folder (GenICam corpus and schemas) beside it. It must build and
# pass, the tests that need the corpus skipped and saying why.
#
# The clone builds through the same ccache as this checkout (scripts/build.sh
# keys it on paths below the checkout, and no compile command names the
# checkout's own path: tests find their folders through tests/support/paths),
# so it takes the objects this checkout compiled. Its tests are the ones that read the shared folder
# (label corpus) and the unit tests: the rest meet nothing the shared folder
# changes, and CI has run them all in this checkout already.
#
#   scripts/ci-lone-clone.sh [ctest args]    default: -L 'corpus|unit'
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d "${TMPDIR:-/tmp}/ovra-lone-clone-XXXXXX")
trap 'rm -rf "$work"' EXIT

git clone -q --no-checkout "$root" "$work/opticore"
git -C "$work/opticore" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
if [ -e "$work/shared" ]; then
  echo "ci-lone-clone: $work/shared exists; the clone is not on its own" >&2
  exit 1
fi
cd "$work/opticore"
echo "ci-lone-clone: $(git rev-parse --short HEAD) cloned into $PWD (no ../shared)"

args=("$@")
[ "${#args[@]}" -gt 0 ] || args=(-L 'corpus|unit')
# The README's test command, restricted as above; the clone's own paths for
# ccache and the shared folder, whatever the caller's environment says.
env -u OVRA_SHARED_DIR -u CCACHE_BASEDIR bash scripts/test.sh "${args[@]}"

# Every corpus user must have skipped and said why (ctest keeps each
# test's output in its log; after a rerun of failed tests the first run's
# log is LastTest.first-run.log, which the pattern takes too).
reasons=$(grep -h 'skipped: no GenICam' build/default/Testing/Temporary/LastTest*.log | sort | uniq -c || true)
if [ -z "$reasons" ]; then
  echo "ci-lone-clone: no corpus test skipped with its reason" >&2
  exit 1
fi
echo "ci-lone-clone: passed on its own; the corpus tests skipped, saying:"
echo "$reasons"
