#!/usr/bin/env bash
# Runs a suite of the screen tier with a place of its own, so that suites can run side by
# side: its own virtual X server (a display number the server picks for itself), its own
# session bus, its own media library, settings and runtime folder. A window of one suite
# never lies over another's, and no suite sees another's files or bus names.
#   own-display.sh PROGRAM [ARGS...]
# The screen's size: SAISEI_TEST_SCREEN (WIDTHxHEIGHT), 1280x1024 by default.
set -euo pipefail
HOME_DIR="$(mktemp -d)"
SERVER=""
BUS=""
cleanup() {
  if [ -n "$BUS" ]; then kill "$BUS" 2>/dev/null || true; fi
  if [ -n "$SERVER" ]; then kill "$SERVER" 2>/dev/null || true; wait "$SERVER" 2>/dev/null || true; fi
  rm -rf "$HOME_DIR"
}
trap cleanup EXIT

# HOME too: suites in Qt's test mode keep their settings and data under ~/.qttest, which two
# suites at a time would otherwise share (one's kept playlist was read by the other).
export HOME="$HOME_DIR/home"
export XDG_DATA_HOME="$HOME_DIR/data" XDG_CONFIG_HOME="$HOME_DIR/config" XDG_CACHE_HOME="$HOME_DIR/cache"
export XDG_RUNTIME_DIR="$HOME_DIR/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The server writes the number it took once it accepts clients.
mkfifo "$HOME_DIR/display"
Xvfb -displayfd 3 -screen 0 "${SAISEI_TEST_SCREEN:-1280x1024}x24" -nolisten tcp \
  3>"$HOME_DIR/display" >"$HOME_DIR/xvfb.log" 2>&1 &
SERVER=$!
if ! read -r -t 30 NUMBER <"$HOME_DIR/display"; then
  echo "Xvfb did not start" >&2
  cat "$HOME_DIR/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$NUMBER"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

unset DBUS_SESSION_BUS_PID DBUS_SESSION_BUS_WINDOWID
BUS_INFO="$(dbus-daemon --session --fork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
            --print-address=1 --print-pid=1)"
export DBUS_SESSION_BUS_ADDRESS="$(echo "$BUS_INFO" | sed -n 1p)"
BUS="$(echo "$BUS_INFO" | sed -n 2p)"

"$@"
