#!/usr/bin/env bash
# Whole-program playback CPU under Wayland: saisei playing a 20 s 1280x720 H.264 clip given on
# its command line, against mpv playing the same clip in a window the size of saisei's video
# area, both clients of one headless weston, interleaved rounds, a fresh HOME each run.
# CPU is user + system of the process and its children (/usr/bin/time), peak RSS beside it.
# mpv ends at the clip's end by itself; saisei is ended as soon as its MPRIS status leaves
# Playing after having played (the clip's end), on a session bus of the benchmark's own, and
# nothing is subtracted. Target: saisei <= 1.15x mpv.
#   bench/wayland-cpu.sh [build dir] [rounds] [video paths]
# Video paths: the control's video paths to measure, each a SAISEI_VIDEO_OUTPUT value
# ("gl glwidget software"), or "default" (the default, what users get), measured side by side
# in each round. With BEFORE=another-build-dir, that build's default path is measured in the
# same rounds too (a before/after).
set -euo pipefail
BUILD_DIR="${1:-build}"
ROUNDS="${2:-3}"
read -r -a PATHS <<<"${3:-default}"
SAISEI="$(realpath "$BUILD_DIR/saisei")"
[ -x "$SAISEI" ] || { echo "build $SAISEI first" >&2; exit 2; }
OLD=""
if [ -n "${BEFORE:-}" ]; then
  OLD="$(realpath "$BEFORE/saisei")"
  [ -x "$OLD" ] || { echo "no $OLD" >&2; exit 2; }
fi
VIDEO_W=366 VIDEO_H=323 # saisei's video area in its window's designed size

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
SOCKET="saisei-bench-$$"
weston --backend=headless-backend.so --socket="$SOCKET" --idle-time=0 --width=1280 --height=1024 \
  >"$WORK/weston.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 100); do [ -S "$XDG_RUNTIME_DIR/$SOCKET" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/$SOCKET" ] || { echo "weston did not start" >&2; cat "$WORK/weston.log" >&2; exit 1; }
export WAYLAND_DISPLAY="$SOCKET" QT_QPA_PLATFORM=wayland
unset DISPLAY XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME
dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$WORK/bus"
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p "$WORK/bus")"
PIDS+=("$(sed -n 2p "$WORK/bus")")

CLIP="$WORK/clip.mp4"
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=440 \
  -t 20 -pix_fmt yuv420p -c:v libx264 -preset veryfast -c:a aac "$CLIP"

fresh_home() { mktemp -d "$WORK/home.XXXX"; }
# "user+sys peak-kB" of the run whose /usr/bin/time output is in $1 (the last line: a
# process ended by a signal gets a line about it first).
figures() { tail -n 1 "$1" | awk '{printf "%.2f %d\n", $1 + $2, $3}'; }

run_mpv() {
  HOME="$(fresh_home)" /usr/bin/time -f "%U %S %M" -o "$WORK/t" \
    mpv --no-config --really-quiet --geometry="${VIDEO_W}x${VIDEO_H}" --vo=gpu --gpu-context=wayland \
      --hwdec=auto-safe --audio-fallback-to-null=yes --osd-level=0 --osc=no \
      --input-default-bindings=no --input-vo-keyboard=no --ytdl=no --load-scripts=no "$CLIP" \
      >/dev/null 2>&1 || true
  figures "$WORK/t"
}

# run_saisei PATH [program]
run_saisei() {
  local output=() program="${2:-$SAISEI}"
  [ "$1" = default ] || output=(env SAISEI_VIDEO_OUTPUT="$1")
  : >"$WORK/status"
  playerctl --player=saisei --follow status >"$WORK/status" 2>/dev/null &
  local follow=$!
  HOME="$(fresh_home)" /usr/bin/time -f "%U %S %M" -o "$WORK/t" "${output[@]}" "$program" "$CLIP" >/dev/null 2>&1 &
  local timer=$! pid=""
  for _ in $(seq 1 100); do
    pid="$(pgrep -P "$timer" || true)"
    [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = saisei ] && break
    sleep 0.05
  done
  # Played, then anything but Playing: the clip has ended. A generous bound for a stuck run.
  local deadline=$((SECONDS + 60)) played=no
  while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$timer" 2>/dev/null; do
    if [ "$played" = no ]; then
      grep -q '^Playing$' "$WORK/status" && played=yes
    elif [ "$(tail -n 1 "$WORK/status")" != Playing ]; then
      break
    fi
    sleep 0.05
  done
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  wait "$timer" 2>/dev/null || true
  kill "$follow" 2>/dev/null || true
  wait "$follow" 2>/dev/null || true
  [ "$played" = yes ] || echo "saisei did not play the clip" >&2
  figures "$WORK/t"
}

declare -A cpu rss
names=("${PATHS[@]/#/saisei:}")
[ -z "$OLD" ] || names+=(before)
names+=(mpv)
for round in $(seq 1 "$ROUNDS"); do
  line="round $round:"
  for name in "${names[@]}"; do
    if [ "$name" = mpv ]; then
      read -r c m < <(run_mpv)
    elif [ "$name" = before ]; then
      read -r c m < <(run_saisei default "$OLD")
    else
      read -r c m < <(run_saisei "${name#saisei:}")
    fi
    line="$line $name ${c} s ${m} kB,"
    cpu[$name]=$(awk -v a="${cpu[$name]:-0}" -v b="$c" 'BEGIN{print a + b}')
    rss[$name]=$(awk -v a="${rss[$name]:-0}" -v b="$m" 'BEGIN{print (b > a ? b : a)}')
  done
  echo "${line%,}"
done
for name in "${names[@]}"; do
  awk -v n="$name" -v t="${cpu[$name]}" -v m="${cpu[mpv]}" -v r="$ROUNDS" -v k="${rss[$name]}" -v km="${rss[mpv]}" \
    'BEGIN{printf "%-16s %.2f s CPU per run, %.2fx mpv; peak RSS %.0f MB (mpv + %.0f MB)\n", n, t / r, t / m, k / 1024, (k - km) / 1024}'
done
echo "target: saisei <= 1.15x mpv"
