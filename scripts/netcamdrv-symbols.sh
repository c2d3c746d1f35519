#!/usr/bin/env bash
# Compiles the GigE filter driver's deliverable objects with kernel flags for
# x86_64 and for i386 (-m32 -mregparm=3) and checks that every undefined
# symbol of every object is either defined by another deliverable object or
# is one of the kernel-facing layer's services (netcamdrv_layer.h), plus
# memcpy/memset, which gcc may emit for struct copies. The i386 build catches
# helpers a kernel lacks (__udivdi3 for 64-bit division, __atomic_load_8).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sources=(netcamdrv_packetresend netcamdrv_bin netcamdrv_logic netcamdrv_utility)
services="GigeMallocK GigeFreeK GigeKvzalloc GigeKvfree GigeVmalloc GigeVfree GigeCurrentMm GigeMmapDo GigeMunmap
  GigeVmapDo GigeVunmap GigePinCharge GigePinUncharge GigeCallerMayTune GigeMilliseconds
  GigeCopyToUser GigeMemoryCopy GigeMemoryMove GigeMemorySet GigeGetSkbData GigeTailToData GigeTimestamp
  GigeKfreeSkb GigeSpinLock GigeSpinUnlock Udelay GigeDebug DoPacketResend
  DoAddToStoredPacketsBuffer g_packetsAllDevicesTotal_PtReceive g_packetsAllDevicesTotal_PtReceivePkt
  g_enablePacketResendTimer g_bResendFree g_bTimerFree memcpy memset"
common=(-std=gnu11 -O2 -ffreestanding -fno-builtin -fno-common -fno-pic -fno-asynchronous-unwind-tables
  -mno-sse -mno-mmx -mno-80387 -Werror=frame-larger-than=1024 -Werror=vla -Wall -Wextra -Wno-unused-parameter
  -DDLIST_KERNEL -I"$root/sdk/include" -I"$root/drivers/netcamdrv")
status=0
for arch in m64 m32; do
  if [ "$arch" = m64 ]; then
    flags=(-m64 -mno-red-zone -mcmodel=kernel)
  else
    flags=(-m32 -mregparm=3 -freg-struct-return)
  fi
  mkdir -p "$work/$arch"
  for name in "${sources[@]}"; do
    gcc "${common[@]}" "${flags[@]}" -c "$root/drivers/netcamdrv/$name.c" -o "$work/$arch/$name.o"
  done
  gcc "${common[@]}" "${flags[@]}" -c "$root/sdk/src/base/dlist.c" -o "$work/$arch/dlist.o"
  defined=$(nm --defined-only "$work/$arch"/*.o | awk 'NF == 3 { print $3 }' | sort -u)
  allowed=$(printf '%s\n' $services $defined | sort -u)
  for object in "$work/$arch"/*.o; do
    stray=$(nm -u "$object" | awk '{ print $2 }' | sort -u | comm -23 - <(printf '%s\n' "$allowed"))
    if [ -n "$stray" ]; then
      echo "netcamdrv-symbols: $arch $(basename "$object") needs symbols outside the layer: $stray" >&2
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "netcamdrv-symbols: every driver object needs only the layer's services (m64, m32)"
exit "$status"
