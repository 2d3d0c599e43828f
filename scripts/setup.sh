#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing (Debian 12). Silent when
# everything is already there; runs apt-get (through sudo when not root) only when something is not.
# Without root or sudo it prints the apt-get line to hand an administrator, and fails only when a
# package the build cannot do without is missing.
#
# Usage: setup [PRESET]      PRESET as for scripts/test: "sanitize" and "fuzz" also need clang,
#                           "windows" and "windows-i686" the cross compilers and Wine; "vm"
#                           what the real-kernel test needs (QEMU, Debian's kernel and its source).
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,/^set -/{/^set -/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;;
  ''|default|release|sanitize|fuzz|windows|windows-i686|vm) ;;
  -*) echo "setup: unknown option '$1' (try 'setup.sh --help')" >&2; exit 2 ;;
  *) echo "setup: unknown preset '$1' (try 'setup.sh --help')" >&2; exit 2 ;;
esac

# What CMake requires: configuring fails without any of these.
required=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsqlite3-dev sqlite3
  qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core fonts-liberation
  nlohmann-json3-dev libcli11-dev
  libgpiod-dev
  prometheus-cpp-dev libmicrohttpd-dev libyaml-dev libcrypt-dev libsystemd-dev
)
# The build works without these; what needs them is left out or its test skips: Ninja (faster
# builds), a virtual X display with a window manager, a tray host, xdotool, xprop/xwininfo and xwd
# (screenshots, the desktop test, the Windows gallery), tesseract (the screen tests' OCR), openssl
# and curl (the exporter's TLS tests), prometheus (the scrape test), pandoc (man pages), lintian (the
# packages' check), systemd (systemd-analyze for the units), debootstrap (the packages installed into
# a fresh root), clang-format (the format check of CI).
optional=(ninja-build xvfb xauth trayer xdotool x11-utils x11-apps openbox tesseract-ocr openssl curl prometheus
          pandoc lintian systemd debootstrap clang-format)
case "${1:-}" in
  sanitize|fuzz) required+=(clang libclang-rt-14-dev) ;;
  # The Windows build's cross compilers, Wine and its fonts for its tests (and a Japanese font with
  # Latin letters for the monitor's popup, which asks for the Shift-JIS set), Python for its
  # conformance test, and a virtual X display with xwd for Wine's tray and gallery.
  windows*) required+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
                       gcc-mingw-w64-i686-posix wine64 fonts-wine fonts-vlgothic python3 xvfb x11-apps)
            # The 32-bit build's tests run under Debian's 32-bit Wine, from the i386 architecture.
            if [ "$1" = windows-i686 ]; then required+=(wine32:i386); fi ;;
  # What the real-kernel test needs (drivers/linux/tests/vm): QEMU, Debian's 6.1 kernel with its
  # headers and source (gpio-sim and uleds are built from it), busybox for the guest's init, and the
  # tools the guest runs from the host's root.
  vm) required+=(qemu-system-x86 linux-image-amd64 linux-headers-amd64 linux-source-6.1 busybox-static kmod cpio
                 mdadm smartmontools i2c-tools curl jq iproute2) ;;
esac

installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup: this is not a Debian system; install by hand: ${required[*]}" >&2
  exit 1
fi

missing=() missing_optional=()
for p in "${required[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${optional[@]}"; do installed "$p" || missing_optional+=("$p"); done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && exit 0

# Optional packages that could not be had are told about once, not on every run.
told=$(dirname "$0")/../build/setup-optional-missing
if [ ${#missing[@]} -eq 0 ] && [ -f "$told" ] && [ "$(cat "$told")" = "${missing_optional[*]}" ]; then
  exit 0
fi
remember_optional() { mkdir -p "$(dirname "$told")" && echo "${missing_optional[*]}" >"$told"; }

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  # Without a terminal (CI) sudo must not wait for a password nobody can type.
  if command -v sudo >/dev/null 2>&1 && { [ -t 0 ] || sudo -n true 2>/dev/null; }; then
    if [ -t 0 ]; then as_root=(sudo); else as_root=(sudo -n); fi
  else
    [ ${#missing[@]} -eq 0 ] || echo "setup: the build needs these packages: ${missing[*]}" >&2
    [ ${#missing_optional[@]} -eq 0 ] ||
      echo "setup: optional, the build works without them: ${missing_optional[*]}" >&2
    echo "setup: neither root nor sudo here; an administrator installs them with:" >&2
    case " ${missing[*]} " in
    *:i386\ *) dpkg --print-foreign-architectures | grep -qx i386 || echo "    dpkg --add-architecture i386 && apt-get update" >&2 ;;
    esac
    echo "    apt-get install --no-install-recommends ${missing[*]}${missing[*]:+ }${missing_optional[*]}" >&2
    if [ ${#missing[@]} -gt 0 ]; then exit 1; fi
    remember_optional
    exit 0
  fi
fi

export DEBIAN_FRONTEND=noninteractive
apt=("${as_root[@]}" apt-get -y -q -o Dpkg::Use-Pty=0)
all=("${missing[@]}" "${missing_optional[@]}")
echo "setup: installing ${all[*]}"
case " ${missing[*]} " in
*:i386\ *) dpkg --print-foreign-architectures | grep -qx i386 || "${as_root[@]}" dpkg --add-architecture i386 ;;
esac
"${apt[@]}" update -qq
if [ ${#missing[@]} -gt 0 ]; then
  "${apt[@]}" install --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
  if ! "${apt[@]}" install --no-install-recommends "${missing_optional[@]}" >/dev/null; then
    still=()
    for p in "${missing_optional[@]}"; do installed "$p" || still+=("$p"); done
    missing_optional=("${still[@]}")
    echo "setup: optional packages not installed: ${missing_optional[*]}" >&2
    remember_optional
  fi
fi
for p in "${required[@]}"; do
  installed "$p" || { echo "setup: $p could not be installed" >&2; exit 1; }
done
