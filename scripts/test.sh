#!/usr/bin/env bash
# Sets everything up, builds, and runs every test (Linux under a virtual display, then the
# Windows build under Wine). Exits non-zero when a test fails or none ran.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows
scripts/build.sh
status=0
scripts/with-display.sh ctest --test-dir build --output-on-failure -j 2 --no-tests=error --timeout 600 || status=1
# Each fuzz target for a short while, from its seeds: a crash fails the run.
FUZZ_SECONDS="${FUZZ_SECONDS:-30}" scripts/fuzz.sh || status=1
if [[ -x scripts/test-windows.sh ]]; then
  scripts/test-windows.sh || status=1
fi
exit $status
