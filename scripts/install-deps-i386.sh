#!/usr/bin/env bash
# Installs the i386 libraries of the 32-bit build (the `i386` preset) beside
# the x86-64 ones, through Debian's multiarch packages. Safe to run again: when
# the i386 architecture is enabled and every package is there, it changes
# nothing and asks no mirror.
#
# g++-multilib (from scripts/install-deps.sh) gives the -m32 compilers and
# runtime; these are the libraries the library and its tests link. OpenCV's
# image codecs are not among them: Debian's libopencv-imgcodecs406:i386 needs
# GDAL for i386, which cannot be installed beside the x86-64 GDAL, so the
# 32-bit build leaves out the one test that reads saved files back with them.
set -euo pipefail

packages=(
  libpugixml-dev:i386 zlib1g-dev:i386 libjpeg62-turbo-dev:i386
  libopencv-core-dev:i386 libopencv-imgproc-dev:i386
  libgtest-dev:i386 libgmock-dev:i386
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Where the kernel runs no 32-bit programs (IA-32 emulation switched off, as
# in some virtual machines), the tests run under qemu-i386.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'int main(void) { return 0; }' >"$probe_dir/probe.c"
if gcc -m32 -o "$probe_dir/probe" "$probe_dir/probe.c" 2>/dev/null && ! "$probe_dir/probe" 2>/dev/null; then
  dpkg-query -W -f='${Status}' qemu-user 2>/dev/null | grep -q 'install ok installed' || missing+=(qemu-user)
fi

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps-i386: all packages present"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
# A package list fetched before i386 was enabled has no i386 entries.
if [ -n "${need_update:-}" ] || ! apt-cache show "${missing[0]}" >/dev/null 2>&1; then
  $SUDO apt-get update -qq
fi
# An i386 library of the same source needs the same version as its x86-64
# twin, so apt may move a few x86-64 libraries to the mirror's newer point
# release; it must never remove one.
$SUDO apt-get install -y --no-install-recommends --no-remove "${missing[@]}"
