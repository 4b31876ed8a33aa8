#!/usr/bin/env bash
# CPU time the program uses while nothing happens: start it, let it settle, then read its
# CPU time over an idle stretch. Expected: 0 ticks; anything above a few means something
# spins (a timer, an idle handler that asks for more turns).
#   bench/idle-cpu.sh [build dir] [seconds]
set -euo pipefail
BUILD_DIR="${1:-build}"
SECONDS_IDLE="${2:-10}"
: "${DISPLAY:?needs an X display}"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

XDG_DATA_HOME="$(mktemp -d)" "$BUILD_DIR/saisei" &
PID=$!
trap 'kill $PID 2>/dev/null || true' EXIT
sleep 3
before=$(ticks $PID)
sleep "$SECONDS_IDLE"
after=$(ticks $PID)
hz=$(getconf CLK_TCK)
echo "idle ${SECONDS_IDLE}s: $((after - before)) ticks ($(awk -v t=$((after - before)) -v hz="$hz" 'BEGIN{printf "%.3f", t/hz}') s CPU)"
