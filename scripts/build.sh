#!/usr/bin/env bash
# Configures and builds into build/ (Release with warnings as errors when CI is set).
set -euo pipefail
cd "$(dirname "$0")/.."
extra=()
[[ -n "${CI:-}" ]] && extra+=(-DORVANTA_WERROR=ON)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
cmake --build build -j "$(nproc)"
