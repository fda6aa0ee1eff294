#!/usr/bin/env bash
# The lifecycle soak, outside CI: builds the shell, the demo server and the write probe, then runs
# scripts/soak.py in a private network and process namespace (port 8001 is the soak's own, and the
# shell's kills by name reach only the soak's own processes) and a fresh virtual display. Counts can be
# lowered for a quick look: SOAK_CYCLES, SOAK_TERMS, SOAK_WRITES, and for the long session
# SOAK_SESSION_CALLS, SOAK_SESSION_MENUS, SOAK_SESSION_READS, SOAK_SESSION_ENDS (SOAK_SESSION=0 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build/build.ninja ]] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j 2 --target orvanta orvanta_demo_server write_probe >/dev/null
exec unshare -n -p -f --mount-proc bash -c 'ip link set lo up && exec scripts/with-display.sh /usr/bin/python3 scripts/soak.py'
