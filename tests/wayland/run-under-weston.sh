#!/usr/bin/env bash
# Runs a test program as a Wayland client of its own headless weston, so the Wayland path
# (Qt's wayland platform, the control's GL or software view) is exercised for real.
#   run-under-weston.sh PROGRAM [ARGS...]
set -euo pipefail
RUNTIME="$(mktemp -d)"
chmod 700 "$RUNTIME"
SOCKET="saisei-test-$$"
XDG_RUNTIME_DIR="$RUNTIME" weston --backend=headless-backend.so --socket="$SOCKET" --idle-time=0 \
  --width=1024 --height=768 >"$RUNTIME/weston.log" 2>&1 &
WESTON=$!
cleanup() { kill "$WESTON" 2>/dev/null || true; wait "$WESTON" 2>/dev/null || true; rm -rf "$RUNTIME"; }
trap cleanup EXIT
for _ in $(seq 1 100); do
  [ -S "$RUNTIME/$SOCKET" ] && break
  kill -0 "$WESTON" 2>/dev/null || { cat "$RUNTIME/weston.log" >&2; exit 1; }
  sleep 0.1
done
[ -S "$RUNTIME/$SOCKET" ] || { echo "weston did not start" >&2; cat "$RUNTIME/weston.log" >&2; exit 1; }
env -u DISPLAY XDG_RUNTIME_DIR="$RUNTIME" WAYLAND_DISPLAY="$SOCKET" QT_QPA_PLATFORM=wayland "$@"
