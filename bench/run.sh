#!/usr/bin/env bash
# The benchmark: installs what it needs, builds the shell, the demo server and its own programs
# into build-bench/, runs every figure inside a virtual display and prints one table.
# Usage: bench/run.sh [--quick] [--rounds N] [--only start,memory,bridge,size,session]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# The references: pywebview on WebKitGTK (its Debian package would otherwise pull in Qt WebEngine)
# and Chromium; python3-xlib lets the harness find windows and send close requests.
packages=(python3-webview gir1.2-webkit2-4.0 gir1.2-gtk-3.0 python3-gi python3-gi-cairo chromium python3-xlib
          libx11-dev libxext-dev binutils iproute2)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "[bench] installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

mkdir -p build-bench
build_log=build-bench/bench-build.log
: >"$build_log"
quietly() {  # runs a build step; its output goes to the log, and to the terminal when it fails
  if ! "$@" >>"$build_log" 2>&1; then
    tail -n 40 "$build_log"
    echo "[bench] build step failed: $*  (whole output: $build_log)"
    exit 1
  fi
}

echo "[bench] building the floor program and the screen probe"
quietly cmake -S bench -B build-bench/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
quietly cmake --build build-bench/bench -j 2

echo "[bench] building the shell and the demo analysis server (Release)"
quietly cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTA_TESTS=OFF
targets=(orvanta)
# The demo server's target, whatever its name, is the one that produces the backend executable.
while read -r target; do targets+=("$target"); done < <(
  ninja -C build-bench -t targets all 2>/dev/null |
    sed -n 's|^\(src/app/binaries/backend/orvanta_backend[^:]*\): .*|\1|p')
quietly cmake --build build-bench -j 2 --target "${targets[@]}"

# A network namespace of its own (loopback only) keeps port 8001 to this run: other programs'
# servers, or tests running beside it, would otherwise answer in its servers' place.
if unshare --net true 2>/dev/null; then
  exec unshare --net -- bash -c 'ip link set lo up && exec scripts/with-display.sh /usr/bin/python3 bench/harness.py "$@"' \
    bench "$@"
fi
echo "[bench] cannot make a network namespace here: sharing port 8001 with the rest of the machine"
exec scripts/with-display.sh /usr/bin/python3 bench/harness.py "$@"
