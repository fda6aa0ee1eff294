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
  main_window=""
  # The main window is shown by the hand-over once the analysis server answers.
  for _ in $(seq 1 120); do
    for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      xdotool getwindowgeometry "$w" 2>/dev/null | grep -q "1400x900" && main_window=$w
    done
    [[ -n "$main_window" ]] && break
    sleep 0.5
  done
  sleep 3
  import -window root "$0"
  echo "[run] Screenshot of the shell after start-up: $0"
  # Close it as a user would, so the analysis server is stopped too.
  if [[ -n "$main_window" ]]; then
    /usr/bin/python3 tests/server/x11_windows.py close "$main_window"
  fi
  for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
  kill "$pid" 2>/dev/null
  wait "$pid"' "$shot"
