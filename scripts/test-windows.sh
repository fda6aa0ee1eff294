#!/usr/bin/env bash
# Cross-builds everything that exists for Windows (the platform-neutral core, the Windows
# platform layer, the Win32 shell, orvanta.exe and every test that builds there) with mingw-w64,
# then runs the tests under Wine through CTest, inside a virtual display. Exits non-zero when the
# build fails, a test fails, or no test ran.
# Usage: scripts/test-windows.sh   (ORVANTA_WINDOWS_BUILD=<folder> to build elsewhere,
#        ORVANTA_WINDOWS_BUILD_TYPE=Release to test optimised code; the default, no optimisation,
#        compiles much faster, which matters on CI's two cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="$root/${ORVANTA_WINDOWS_BUILD:-build-windows}"
wine_loader=/usr/lib/wine/wine64  # Debian keeps the 64-bit loader off PATH

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || [[ ! -x $wine_loader ]] || ! command -v wineserver >/dev/null ||
   ! command -v makensis >/dev/null || ! command -v osslsigncode >/dev/null ||
   [[ ! -d $build/webview2-sdk/packages ]] || ! compgen -G "$build/brotli-source/brotli-*/c/dec/decode.c" >/dev/null; then
  scripts/setup.sh --windows  # also the WebView2 SDK and brotli's sources, into $build
fi

# The Win32 shell's tests open windows: everything from here on runs inside a virtual display of
# its own (Xvfb + openbox), which Wine's display driver uses from the prefix's start on.
# It also runs without address-space randomisation (setarch -R, inherited by every Wine process).
# Debian's 64-bit Wine loader comes without Wine's preloader, which is what normally keeps the
# addresses Windows programs rely on free before anything else is mapped. The kernel starts a
# program's heap at a random page up to 1 GiB past its image; the loader's image ends at
# 0x7d005000, so about one start in five thousand finds its heap over 0x7ffe0000, the page Windows
# shares with every process, and dies at once ("failed to map the shared user data: c0000018").
# Without randomisation the heap always starts right after the loader, 47 MB below that page.
# A sandbox may refuse that personality (container seccomp profiles do): the run then goes on
# with randomisation, and says so.
if [[ -z ${ORVANTA_WINDOWS_DISPLAY:-} ]]; then
  fixed_layout=(setarch "$(uname -m)" -R)
  if ! "${fixed_layout[@]}" true 2>/dev/null; then
    echo "[windows] address-space randomisation cannot be turned off here: now and then a Wine process may fail to start" >&2
    fixed_layout=()
  fi
  ORVANTA_WINDOWS_DISPLAY=1 exec "${fixed_layout[@]}" \
    "$root/scripts/with-display.sh" "$root/scripts/test-windows.sh" "$@"
fi

werror=OFF
[[ -n "${CI:-}" ]] && werror=ON  # warnings are errors in CI, as in the Linux build

echo "[windows] configuring $build"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE="${ORVANTA_WINDOWS_BUILD_TYPE:-}" \
  -DORVANTA_WERROR=$werror \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST

# A fresh Wine prefix per run, so nothing of an earlier run (processes, files) is seen.
# The wineserver is started first and kept alive: without it every test process pays for
# starting and stopping Wine's server (seconds each instead of milliseconds).
export WINEPREFIX="$build/wineprefix"
# Wine's own errors stay visible (a test that fails without output of its own shows why);
# its warnings and fixme notes are left out, they flood the log.
export WINEDEBUG=-all,err+all
# Never offer to download Mono or Gecko. And no winemenubuilder: Wine starts it for every shortcut
# the setup program makes, to copy it to this machine's desktop menus; it reads the installed
# program for its icon, writes into the home folder, and could still hold the program open when
# the uninstaller deletes it (which then left the install folder behind now and then).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WAYLAND_DISPLAY  # Wine draws on the X display that with-display.sh made
stop_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
[[ -d $WINEPREFIX ]] && stop_wine  # a server left behind by an interrupted run
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
trap stop_wine EXIT
wineserver -p
echo "[windows] preparing the Wine prefix"
"$wine_loader" wineboot -i >/dev/null 2>&1

echo "[windows] building"
cmake --build "$build" -j 2

echo "[windows] running the tests under Wine"
# One program first, alone: it brings Wine's own services up (seconds), which test discovery
# would otherwise pay for, two at a time, under its time limit.
"$wine_loader" cmd /c exit >/dev/null 2>&1 || true
ctest --test-dir "$build" --output-on-failure --no-tests=error -j 2
