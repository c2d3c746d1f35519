#!/usr/bin/env bash
# Builds the USB3 Vision driver logic as the deliverable relocatable object
# with kernel flags, for x86_64 (-m64) and for the 32-bit target (-m32
# -mregparm=3), and checks that every undefined symbol is a service of the
# driver's layer (drivers/usbcamdrv/u3v_layer.h) or memcpy/memset, which gcc
# may emit for structure copies. The -m32 build catches helpers such as
# __udivdi3 or __atomic_load_8 that a kernel does not offer. Produces no files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
src="$root/drivers/usbcamdrv"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The layer's services: every function declared in u3v_layer.h that the
# logic does not define itself.
grep -oE '\b[a-z_0-9]+\(' "$src/u3v_layer.h" | tr -d '(' | sort -u > "$work/layer"
printf '%s\n' memcpy memset >> "$work/layer"
sort -u -o "$work/layer" "$work/layer"

common=(-std=gnu11 -O2 -ffreestanding -nostdinc -isystem "$(gcc -print-file-name=include)"
  -fno-builtin -fno-common -fno-pic -fno-strict-aliasing -mno-sse -mno-mmx -mno-80387
  -fno-asynchronous-unwind-tables -Werror=frame-larger-than=1024 -Werror=vla
  -Wall -Wextra -Wno-unused-parameter -Werror -I"$src" -I"$root/sdk/include")
status=0
for bits in 64 32; do
  if [ "$bits" = 64 ]; then
    arch=(-m64 -mno-red-zone -mcmodel=kernel)
    emul=elf_x86_64
  else
    arch=(-m32 -mregparm=3 -freg-struct-return)
    emul=elf_i386
  fi
  mkdir -p "$work/$bits"
  for file in "$src"/*.c; do
    gcc "${common[@]}" "${arch[@]}" -c "$file" -o "$work/$bits/$(basename "$file" .c).o"
  done
  ld -m "$emul" -r -o "$work/usbcamdrv-$bits.o" "$work/$bits"/*.o
  nm -u "$work/usbcamdrv-$bits.o" | awk '{print $2}' | sort -u > "$work/undefined-$bits"
  extra=$(comm -23 "$work/undefined-$bits" "$work/layer")
  if [ -n "$extra" ]; then
    echo "usbcamdrv-symbol-check: -m$bits needs symbols outside the layer:" >&2
    echo "$extra" >&2
    status=1
  else
    echo "usbcamdrv-symbol-check: -m$bits ok ($(wc -l < "$work/undefined-$bits") layer symbols)"
  fi
done
exit "$status"
