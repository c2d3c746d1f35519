#!/usr/bin/env bash
# Compiles the driver sources as an out-of-tree kernel module against Debian's
# linux-headers-amd64, with a small stub layer in place of the kernel-facing
# code. Nothing is loaded: the point is that the sources are kernel code.
# First checks the undefined symbols of every GigE filter driver object in
# x86_64 and i386 builds (scripts/netcamdrv-symbols.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kdir="${KDIR:-}"
if [ -z "$kdir" ]; then
  kdir=$(ls -d /usr/src/linux-headers-*-amd64 2>/dev/null | sort -V | tail -n 1 || true)
fi
if [ -z "$kdir" ] || [ ! -f "$kdir/Makefile" ]; then
  echo "kbuild-check: no kernel headers (install linux-headers-amd64)" >&2
  exit 1
fi
bash "$root/scripts/netcamdrv-symbols.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/sdk/src/base/dlist.c" "$root/sdk/include/dlist.h" "$root/sdk/include/OpticoreRecords.h" \
  "$root/drivers/netcamdrv/"*.c "$root/drivers/netcamdrv/"*.h "$root/scripts/kbuild/"*.c "$work/"
cat > "$work/Kbuild" <<KB
obj-m := ovra_driver_check.o
ovra_driver_check-y := dlist.o netcamdrv_packetresend.o netcamdrv_bin.o netcamdrv_logic.o netcamdrv_utility.o \\
  netcamdrv_stub.o
ccflags-y := -DDLIST_KERNEL -I\$(src) -Werror -Wframe-larger-than=1024
KB
make -s -C "$kdir" M="$work" modules
ls -l "$work/ovra_driver_check.ko"
echo "kbuild-check: driver sources compile as a kernel module against $(basename "$kdir")"
