#!/usr/bin/env bash
# Sets everything up, builds, and starts the shell with the demo analysis server beside it.
# Without a display, runs it in a virtual one and saves a screenshot of what the user would see.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec build/src/app/orvanta
fi
echo "[run] No display found: starting the shell in a virtual display."
shot="$PWD/orvanta-screenshot.png"
scripts/with-display.sh bash -c '
  build/src/app/orvanta & pid=$!
  sleep 8
  import -window root "$0"
  echo "[run] Screenshot of the shell after start-up: $0"
  xdotool search --name "^Orvanta$" windowclose 2>/dev/null || kill $pid
  wait $pid' "$shot"
