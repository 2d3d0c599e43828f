#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing (Debian 12). Silent when
# everything is already there; runs apt-get (through sudo when not root) only when something is not.
set -euo pipefail

required=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsqlite3-dev sqlite3
  qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core fonts-liberation
  nlohmann-json3-dev libcli11-dev
  libgpiod-dev
  clang libclang-rt-14-dev clang-format
  prometheus-cpp-dev libmicrohttpd-dev libyaml-dev libcrypt-dev libsystemd-dev prometheus pandoc lintian
)
# Faster builds, screenshots and the desktop test on a virtual X display (with a window manager,
# a tray host, xdotool, xprop/xwininfo and xwd for the Windows gallery), the OCR engine the screen
# tests read the windows with, openssl and curl for the exporter's TLS tests; the build works
# without them (those tests skip).
optional=(ninja-build xvfb xauth trayer xdotool x11-utils x11-apps openbox tesseract-ocr openssl curl)
# "setup.sh windows": also the Windows build's cross compilers, Wine and its fonts for its tests,
# Python for its conformance test, and a virtual X display with xwd for Wine's tray and gallery.
if [ "${1:-}" = windows ]; then
  required+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
             gcc-mingw-w64-i686-posix wine64 fonts-wine python3 xvfb x11-apps)
fi

# "setup.sh vm": also what the real-kernel test needs (drivers/linux/tests/vm): QEMU, Debian's
# 6.1 kernel with its headers and source (gpio-sim and uleds are built from it), busybox for the
# guest's init, and the tools the guest runs from the host's root.
if [ "${1:-}" = vm ]; then
  required+=(qemu-system-x86 linux-image-amd64 linux-headers-amd64 linux-source-6.1 busybox-static kmod cpio
             mdadm smartmontools i2c-tools curl jq iproute2)
fi

installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup: this is not a Debian system; install by hand: ${required[*]}" >&2
  exit 1
fi

missing=() missing_optional=()
for p in "${required[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${optional[@]}"; do installed "$p" || missing_optional+=("$p"); done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    all=("${missing[@]}" "${missing_optional[@]}")
    echo "setup: missing packages ${all[*]}, and no sudo to install them as root" >&2
    [ ${#missing[@]} -eq 0 ] && exit 0
    exit 1
  fi
  # Without a terminal (CI) sudo must not wait for a password nobody can type.
  if [ -t 0 ]; then as_root=(sudo); else as_root=(sudo -n); fi
fi

export DEBIAN_FRONTEND=noninteractive
apt=("${as_root[@]}" apt-get -y -q -o Dpkg::Use-Pty=0)
all=("${missing[@]}" "${missing_optional[@]}")
echo "setup: installing ${all[*]}"
"${apt[@]}" update -qq
if [ ${#missing[@]} -gt 0 ]; then
  "${apt[@]}" install --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
  "${apt[@]}" install --no-install-recommends "${missing_optional[@]}" >/dev/null ||
    echo "setup: optional packages not installed: ${missing_optional[*]}" >&2
fi
for p in "${required[@]}"; do
  installed "$p" || { echo "setup: $p could not be installed" >&2; exit 1; }
done
