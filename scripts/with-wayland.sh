#!/usr/bin/env bash
# Runs a command as a client of a fresh headless Wayland compositor (sway), then tears it down.
# The command gets WAYLAND_DISPLAY, SWAYSOCK (for swaymsg) and no X display; grim takes
# screenshots of it. Usage: scripts/with-wayland.sh COMMAND [ARGS...]
set -uo pipefail
session=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-wayland.XXXXXX")
mkdir -m 700 "$session/runtime"
printf '%s\n' 'xwayland disable' 'output HEADLESS-1 resolution 1920x1080' >"$session/config"
sway=(sway -c "$session/config")
# sway refuses to start as root; it then runs as the user nobody, in a folder made over to it.
if [[ $(id -u) -eq 0 ]]; then
  chown -R 65534:65534 "$session"
  sway=(setpriv --reuid=65534 --regid=65534 --clear-groups "${sway[@]}")
fi
env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$session/runtime" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${sway[@]}" >"$session/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 1 100); do
  compgen -G "$session/runtime/sway-ipc.*" >/dev/null && compgen -G "$session/runtime/wayland-?" >/dev/null && break
  sleep 0.05
done
WAYLAND_DISPLAY=$(compgen -G "$session/runtime/wayland-?" | head -n 1)
SWAYSOCK=$(compgen -G "$session/runtime/sway-ipc.*" | head -n 1)
# The command shares the compositor's runtime folder: GTK will not connect without one.
export XDG_RUNTIME_DIR="$session/runtime" WAYLAND_DISPLAY SWAYSOCK GDK_BACKEND=wayland GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
unset DISPLAY
"$@"
status=$?
kill "$sway_pid" 2>/dev/null
wait "$sway_pid" 2>/dev/null
rm -rf "$session"
exit $status
