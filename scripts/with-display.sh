#!/usr/bin/env bash
# Runs a command inside a fresh virtual display (Xvfb + openbox + xcompmgr), then tears it down.
# Usage: scripts/with-display.sh COMMAND [ARGS...]
set -uo pipefail
display_number=$((90 + RANDOM % 400))
while [[ -e /tmp/.X11-unix/X$display_number || -e /tmp/.X$display_number-lock ]]; do
  display_number=$((display_number + 1))
done
export DISPLAY=":$display_number"
Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [[ -e /tmp/.X11-unix/X$display_number ]] && break
  sleep 0.05
done
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
xcompmgr -n >/dev/null 2>&1 &
comp_pid=$!
sleep 0.3
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
"$@"
status=$?
kill "$comp_pid" "$wm_pid" 2>/dev/null
kill "$xvfb_pid" 2>/dev/null
wait 2>/dev/null
exit $status
