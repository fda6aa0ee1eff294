#!/usr/bin/env bash
# The installed package, end to end (as root, on a throwaway machine: it installs and purges the
# package system-wide): make package, apt-get install it, start /usr/bin/orvanta through the
# desktop entry's Exec line from $HOME under a virtual display, check the demo interface, close
# it, then apt-get purge and check that no file of the package is left.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) -eq 0 ]] || { echo "[package-test] run as root on a throwaway machine" >&2; exit 1; }
scripts/package.sh
deb=$(ls build-package/orvanta_*_amd64.deb)

echo "[package-test] building the test program"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target package_installed_test

# Every file and link of the package (not its folders), as installed paths.
mapfile -t files < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's#^\./#/#')

status=0
fail() { echo "[package-test] FAILED: $*" >&2; status=1; }

echo "[package-test] installing $deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb"
for file in "${files[@]}"; do
  [[ -e $file || -L $file ]] || fail "not installed: $file"
done
# The hicolor theme's dpkg trigger refreshes its cache, when a cache tool is installed.
if command -v gtk-update-icon-cache >/dev/null; then
  grep -qa "com.orvanta.desktop" /usr/share/icons/hicolor/icon-theme.cache || fail "icon cache not refreshed"
fi

echo "[package-test] starting the installed program"
scripts/with-display.sh build/tests/package/package_installed_test || fail "installed program"

echo "[package-test] purging"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq orvanta
for file in "${files[@]}"; do
  [[ -e $file || -L $file ]] && fail "left behind: $file"
done
[[ -e /usr/lib/orvanta ]] && fail "left behind: /usr/lib/orvanta"
if command -v gtk-update-icon-cache >/dev/null; then
  grep -qa "com.orvanta.desktop" /usr/share/icons/hicolor/icon-theme.cache && fail "icon still in the theme cache"
fi
((status == 0)) && echo "[package-test] passed"
exit $status
