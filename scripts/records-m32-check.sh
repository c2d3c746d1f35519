#!/usr/bin/env bash
# Compiles the shared records header in 32-bit (the drivers' product target)
# and 64-bit builds, as C and as C++, with each spelling of its packing (the
# pragma of the user-space builds, the attribute of the kernel build), so its
# compile-time layout checks prove the same bytes on all. Needs g++-multilib.
# Produces no files.
set -euo pipefail
cd "$(dirname "$0")/.."

HEADER=sdk/include/OpticoreRecords.h
[ -f "$HEADER" ] || { echo "records-m32-check: $HEADER not found" >&2; exit 1; }

probe_c='#include "OpticoreRecords.h"
int main(void) { return (int)(sizeof(_ImageInfo) + sizeof(_GevGetImageInfoRequest)) & 0; }'
probe_cxx='#include "OpticoreRecords.h"
static_assert(sizeof(_GevGetImageInfoRequest) == (sizeof(void*) == 8 ? 16 : 12), "native form");
int main() { return 0; }'

status=0
for bits in 32 64; do
  for packing in pragma attribute; do
  define=()
  [ "$packing" = attribute ] && define=(-DOVRA_RECORDS_ATTRIBUTE_PACKING)
  for lang in c c++; do
    if [ "$lang" = c ]; then
      compiler=gcc; std=-std=gnu11; probe="$probe_c"
    else
      compiler=g++; std=-std=c++17; probe="$probe_cxx"
    fi
    if printf '%s\n' "$probe" | "$compiler" -m"$bits" "$std" "${define[@]}" -Wall -Wextra -Werror -Isdk/include \
         -x "$lang" -fsyntax-only -; then
      echo "records-m32-check: $compiler -m$bits ($packing) ok"
    else
      echo "records-m32-check: $compiler -m$bits ($packing) FAILED" >&2
      status=1
    fi
  done
  done
done
exit "$status"
