#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's archive. Skips what is there.
# Usage: scripts/setup.sh [--windows]   (--windows adds the mingw-w64 cross toolchain, Wine, and NSIS
#        and osslsigncode for the setup program and its tests)
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev nlohmann-json3-dev
  libbrotli-dev brotli libgtest-dev libcpp-httplib-dev
  xvfb xauth xdotool openbox xcompmgr python3 python3-xlib imagemagick fonts-noto-color-emoji dbus-daemon
  sway grim wtype libwayland-dev wayland-protocols
  clang libclang-rt-14-dev
  dpkg-dev file desktop-file-utils appstream lintian man-db
)
if [[ "${1:-}" == "--windows" ]]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64 nsis osslsigncode openssl)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "[setup] installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
