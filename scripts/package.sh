#!/usr/bin/env bash
# Builds the Debian package build-package/orvanta_<version>_amd64.deb: Release, stripped, with
# Debian's hardening flags. ORVANTA_PACKAGED_SERVER=/path/to/server packages that analysis server
# instead of the demo one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
server="${ORVANTA_PACKAGED_SERVER:-}"
if [[ -n $server ]]; then
  server=$(realpath -e -- "$server")
fi
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTA_TESTS=OFF "${launcher[@]}" \
  "-DORVANTA_PACKAGED_SERVER=$server" \
  "-DCMAKE_C_FLAGS=$(flags CPPFLAGS) $(flags CFLAGS)" \
  "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" >/dev/null
cmake --build build-package -j "$(nproc)" --target package
ls build-package/orvanta_*_amd64.deb
