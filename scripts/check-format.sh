#!/usr/bin/env bash
# Fails when a line this change adds or alters is not laid out as
# .clang-format (or drivers/.clang-format, for the files it covers) says.
# Only changed lines are judged: the tree as a whole was formatted once (the
# commit named in .git-blame-ignore-revs), so an unformatted line is new.
#
# The change is HEAD against a base:
#   - OVRA_FORMAT_BASE, when set (a commit);
#   - else, on a branch that origin/main does not contain, its merge base with
#     origin/main (everything the branch adds);
#   - else (CI's fresh clone, where HEAD is main itself) HEAD's first parent:
#     the last commit, or for a merge everything the merged branch brought.
# A clone without that parent (shallow, or a root commit) has nothing to
# compare and passes with a message.
#
#   scripts/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."

binary=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$binary" ]; then
  echo "check-format: clang-format not found (install clang-format)" >&2
  exit 1
fi
git_clang_format=(git clang-format-14)
git clang-format-14 -h >/dev/null 2>&1 || git_clang_format=(git clang-format)

base="${OVRA_FORMAT_BASE:-}"
if [ -z "$base" ] && git rev-parse -q --verify origin/main >/dev/null &&
   ! git merge-base --is-ancestor HEAD origin/main; then
  base=$(git merge-base HEAD origin/main)
fi
if [ -z "$base" ]; then
  if ! base=$(git rev-parse -q --verify 'HEAD^1'); then
    echo "check-format: HEAD has no parent in this clone; nothing to compare"
    exit 0
  fi
fi

echo "check-format: lines changed since $(git log -1 --format='%h %s' "$base")"
diff=$("${git_clang_format[@]}" --binary "$binary" --extensions c,h,cpp,hpp,cc,cxx --diff "$base" HEAD 2>&1 || true)
case "$diff" in
  ""|"no modified files to format"*|"clang-format did not modify any files"*)
    echo "check-format: every changed line is formatted"
    exit 0 ;;
esac
echo "$diff"
echo "check-format: the lines above are not formatted; run 'git clang-format $base' and commit the result" >&2
exit 1
