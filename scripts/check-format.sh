#!/usr/bin/env bash
# Fails when a C or C++ file of the tree is not laid out as the .clang-format
# nearest to it says (the root one, or drivers/.clang-format and the others
# for the files they cover). The whole tree is judged, every time: a check of
# the changed lines only lets a line slip through whenever the change it
# came with is not the one compared (a merge, a squash, a commit after the
# one CI looked at), and then it stays. Hand-laid tables sit between
# `clang-format off` and `on` comments.
#
#   scripts/check-format.sh            (OVRA_JOBS: parallel clang-format runs)
set -euo pipefail
cd "$(dirname "$0")/.."

binary=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$binary" ]; then
  echo "check-format: clang-format not found (install clang-format)" >&2
  exit 1
fi

jobs="${OVRA_JOBS:-$(nproc)}"
count=$(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp' '*.cc' '*.cxx' | wc -l)
echo "check-format: $count files against their .clang-format"
report=$(git ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp' '*.cc' '*.cxx' |
  xargs -0 -P "$jobs" -n 40 "$binary" --dry-run 2>&1 || true)
if [ -z "$report" ]; then
  echo "check-format: every file is formatted"
  exit 0
fi
echo "$report"
files=$(grep -o '^[^:]*\.\(c\|h\|cpp\|hpp\|cc\|cxx\):[0-9]*:[0-9]*: warning' <<<"$report" | cut -d: -f1 | sort -u)
echo "check-format: the lines above are not formatted; run '$binary -i' on:" >&2
echo "$files" >&2
exit 1
