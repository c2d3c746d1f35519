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

# sparse (make C=2: every source of the module, built or not) where it is
# installed. Its messages about the files in sparse_gated (both drivers'
# sources, their stub layers, the list module and the records header) fail
# the check; those about any other file are printed only.
sparse_gated=(OpticoreRecords.h dlist.h dlist.c netcamdrv_stub.c u3v_layer_stub.c)
for f in "$root"/drivers/netcamdrv/*.[ch] "$root"/drivers/usbcamdrv/*.[ch]; do
  sparse_gated+=("$(basename "$f")")
done
sparse_failed=0
sparse_module() {
  local dir="$1" name="$2" log="$1/sparse.log" line file gated=0 other=0
  command -v sparse >/dev/null || { echo "kbuild-check: sparse not installed, C=2 skipped"; return 0; }
  make -s -C "$kdir" M="$dir" C=2 modules >"$log" 2>&1 || true
  while IFS= read -r line; do
    [[ "$line" =~ ^([^:]+):[0-9]+:[0-9]+:\ (warning|error): ]] || continue
    file=$(basename "${BASH_REMATCH[1]}")
    if printf '%s\n' "${sparse_gated[@]}" | grep -qxF "$file"; then
      echo "sparse: $line" >&2
      gated=$((gated + 1))
    else
      other=$((other + 1))
    fi
  done <"$log"
  if [ "$other" -gt 0 ]; then
    echo "kbuild-check: sparse: $other message(s) about files not yet gated in $name:"
    grep -E ':[0-9]+:[0-9]+: (warning|error):' "$log" | sort | uniq -c | sort -rn | head -n 20
  fi
  if [ "$gated" -gt 0 ]; then
    echo "kbuild-check: sparse: $gated message(s) about gated files" >&2
    sparse_failed=1
  else
    echo "kbuild-check: sparse clean on the gated files of $name"
  fi
}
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
# A 32-bit process on a 64-bit kernel reaches the driver only through
# compat_ioctl (without it every request fails with ENOTTY). The entry is
# static: -Werror makes an unwired one an unused-function error, so its
# symbol in the module means the file operations name it.
# (nm's whole output is read first: grep -q would end the pipe early, and
# under pipefail nm's broken pipe would count as a missing symbol.)
module_symbols=$(nm "$work/ovra_driver_check.ko")
if ! grep -q ' netcamdrv_compat_ioctl$' <<<"$module_symbols"; then
  echo "kbuild-check: the GigE filter driver's layer has no compat_ioctl" >&2
  exit 1
fi
# The stream path runs in softirq, from the packet hook and the resend
# timer: both are static too, so their symbols mean the layer registers them
# and the path is compiled against kernel code.
for entry in netcamdrv_hook netcamdrv_tick; do
  if ! grep -q " $entry\$" <<<"$module_symbols"; then
    echo "kbuild-check: the GigE filter driver's layer has no $entry (the softirq stream path)" >&2
    exit 1
  fi
done
sparse_module "$work" netcamdrv

# --- usbcamdrv: the USB3 Vision driver logic with a layer written in kernel calls
u3v="$work/usbcamdrv"
mkdir -p "$u3v"
cp "$root"/drivers/usbcamdrv/*.c "$root"/drivers/usbcamdrv/*.h "$root/sdk/include/OpticoreRecords.h" \
   "$root/scripts/kbuild/u3v_layer_stub.c" "$u3v/"
u3v_objs=$(cd "$u3v" && ls *.c | sed 's/\.c$/.o/' | tr '\n' ' ')
cat > "$u3v/Kbuild" <<KB
obj-m := usbcamdrv_check.o
usbcamdrv_check-y := $u3v_objs
ccflags-y := -I\$(src) -Werror
KB
make -s -C "$kdir" M="$u3v" modules
ls -l "$u3v/usbcamdrv_check.ko"
echo "kbuild-check: usbcamdrv sources compile as a kernel module against $(basename "$kdir")"
sparse_module "$u3v" usbcamdrv
# --- end usbcamdrv
exit "$sparse_failed"
