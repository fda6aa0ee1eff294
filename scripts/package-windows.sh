#!/usr/bin/env bash
# Builds the Windows setup program build-package-windows/Orvanta-<version>-setup.exe: the program
# cross-built in Release with mingw-w64, packed by NSIS (packaging/windows/orvanta.nsi).
#   ORVANTA_PACKAGED_WINDOWS_SERVER=/path/to/server.exe   the analysis server to ship (without it
#                                                          the setup program has none, and says so)
#   ORVANTA_WEBVIEW2_BOOTSTRAPPER_URL=https://...          where the runtime's bootstrapper is
#                                                          fetched (default: Microsoft's address)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-package-windows
# The toolchain, then the WebView2 SDK and brotli's sources into this build tree (each skipped when there).
ORVANTA_WINDOWS_BUILD=$build scripts/setup.sh --windows
server="${ORVANTA_PACKAGED_WINDOWS_SERVER:-}"
if [[ -n $server ]]; then
  server=$(realpath -e -- "$server")
else
  echo "[package-windows] no ORVANTA_PACKAGED_WINDOWS_SERVER: the setup program ships without an analysis server" >&2
fi
options=(-DORVANTA_PACKAGED_WINDOWS_SERVER="$server")
if [[ -n ${ORVANTA_WEBVIEW2_BOOTSTRAPPER_URL:-} ]]; then
  options+=(-DORVANTA_WEBVIEW2_BOOTSTRAPPER_URL="$ORVANTA_WEBVIEW2_BOOTSTRAPPER_URL")
fi
if command -v ccache >/dev/null; then
  options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# -s: the shipped executables carry no symbols, as the Debian package's (-static as the toolchain sets it).
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DORVANTA_TESTS=OFF -DCMAKE_EXE_LINKER_FLAGS="-static -s" "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvanta_setup
ls "$build"/Orvanta-*-setup.exe
