#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the viewer need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache lld
  g++-multilib
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev libasio-dev zlib1g-dev libjpeg62-turbo-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  qtbase5-dev qtbase5-private-dev qt5-style-plugins libqt5svg5-dev libqcustomplot-dev
  xvfb xauth libxcb1-dev
  # the font sets the window's fit is tested with (what "Arial" becomes on a
  # Debian desktop: DejaVu Sans, Liberation Sans or URW's Nimbus Sans)
  fonts-dejavu-core fonts-liberation2 fonts-urw-base35
  iproute2 nftables util-linux
  aravis-tools aravis-tools-cli libaravis-0.8-0 libglib2.0-bin
  python3 python3-gi gir1.2-aravis-0.8 python3-numpy
  # arv-viewer's video path (videoconvert, videoflip, gtksink), for bench_client_viewers
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-x gstreamer1.0-gtk3
  linux-headers-amd64 kmod
  # the kernel's static checker, run over the driver sources by kbuild-check.sh
  sparse
  locales
  libxml2-utils stress-ng
)

# Tests prove that numbers in files and texts ignore a decimal-comma locale.
ensure_test_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
}

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
  echo "install-deps: all packages present"
else
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
ensure_test_locale
