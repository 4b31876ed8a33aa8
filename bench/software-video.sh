#!/usr/bin/env bash
# Video without a GPU: the whole program playing a 20 s clip to its end, in full screen on a
# 1920x1080 screen and in its default window, against mpv's default output (vo=gpu) and its
# software one (vo=x11 on X11, vo=wlshm on Wayland), interleaved, a fresh HOME every start:
# CPU seconds (user + system, the program and the children it waited for), peak RSS, and the
# frames dropped (the engine's decoder-frame-drop-count and frame-drop-count: saisei writes them to
# its log with --verbose, mpv's are read by a script at its end), so that a path that is cheap
# because it drops frames cannot win.
#   bench/software-video.sh [build dir] [rounds] [x11|wayland]
# CLIPS ("720 1080") and PLACES ("full window") narrow the runs; SAISEI_PATHS ("default", or
# e.g. "default software native") names the values of SAISEI_VIDEO_OUTPUT to measure
# ("default": none); BEFORE=another-build measures that build's default too, in the same rounds.
# X11 runs under openbox (full screen as a window manager gives it); saisei goes full screen
# through MPRIS (Fullscreen), mpv with --fs.
# Targets (full screen): CPU <= 0.25x mpv's default and <= 0.80x mpv's software output, no
# dropped frame; the default window: CPU <= 0.75x mpv's default, peak RSS <= mpv's.
# Needs Xvfb, openbox, weston, dbus-daemon, pulseaudio, pactl, mpv, ffmpeg, libpulse-dev.
set -euo pipefail
BUILD_DIR="${1:-build}"
ROUNDS="${2:-3}"
DISPLAY_KIND="${3:-x11}"
CLIPS="${CLIPS:-720 1080}"
PLACES="${PLACES:-full window}"
SAISEI_PATHS="${SAISEI_PATHS:-default}"
SAISEI="$(realpath "$BUILD_DIR/saisei")"
[ -x "$SAISEI" ] || { echo "build $SAISEI first" >&2; exit 2; }
OLD=""
if [ -n "${BEFORE:-}" ]; then
  OLD="$(realpath "$BEFORE/saisei")"
  [ -x "$OLD" ] || { echo "no $OLD" >&2; exit 2; }
fi

. "$(dirname "$0")/sandbox.sh"
cc -O2 -o "$WORK/sound_watch" "$(dirname "$0")/sound_watch.c" $(pkg-config --cflags --libs libpulse)

for height in $CLIPS; do
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=$((height * 16 / 9))x$height:rate=30" \
    -f lavfi -i sine=frequency=440 -t 20 -pix_fmt yuv420p -c:v libx264 -preset veryfast -c:a aac \
    "$WORK/clip$height.mp4"
done
# mpv's drop counters, as they stood last before the end.
cat >"$WORK/drops.lua" <<'EOF'
local last = {0, 0}
mp.observe_property("decoder-frame-drop-count", "number", function(_, v) if v then last[1] = v end end)
mp.observe_property("frame-drop-count", "number", function(_, v) if v then last[2] = v end end)
mp.register_event("shutdown", function()
  io.stderr:write(string.format("dropped frames: decoder %d output %d\n", last[1], last[2]))
end)
EOF

start_sound

if [ "$DISPLAY_KIND" = wayland ]; then
  weston --backend=headless-backend.so --width=1920 --height=1080 --socket=bench-wl \
    --idle-time=0 --log="$WORK/weston.log" &
  PIDS+=($!)
  for _ in $(seq 100); do [ -e "$XDG_RUNTIME_DIR/bench-wl" ] && break; sleep 0.1; done
  export WAYLAND_DISPLAY=bench-wl QT_QPA_PLATFORM=wayland
  unset DISPLAY
  MPV_SOFTWARE=wlshm
else
  start_x
  openbox >/dev/null 2>&1 &
  PIDS+=($!)
  MPV_SOFTWARE=x11
fi
start_bus

# saisei full screen as soon as its player answers on the bus.
fullscreen_when_up() {
  for _ in $(seq 200); do
    if dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.saisei /org/mpris/MediaPlayer2 \
         org.freedesktop.DBus.Properties.Set string:org.mpris.MediaPlayer2 string:Fullscreen \
         variant:boolean:true >/dev/null 2>&1; then
      return
    fi
    sleep 0.05
  done
  echo "saisei never answered on the bus" >&2
}

# One start, in a HOME of its own: run LABEL PLACE PROGRAM ARGS... appends "cpu rss decoder-drops
# output-drops" to $WORK/LABEL.
run() {
  local label="$1" place="$2" h log cpu rss drops helper=""
  shift 2
  h="$(mktemp -d "$WORK/home.XXXX")"
  log="$h/stderr"
  if [ "$place" = full ] && [ "$label" != mpv-gpu ] && [ "$label" != mpv-software ]; then
    fullscreen_when_up &
    helper=$!
  fi
  read -r cpu rss < <(HOME="$h" "$WORK/sound_watch" whole "$@" 2>"$log")
  [ -n "$helper" ] && wait "$helper"
  drops="$( (grep -o 'dropped frames: decoder [0-9]* output [0-9]*' "$log" || true) | awk '{d+=$4; o+=$6} END{print d+0, o+0}')"
  grep -v -e "dropped frames" -e pw.conf -e "^ALSA lib" "$log" >>"$WORK/errors" || true
  echo "$cpu $rss $drops" >>"$WORK/$label"
  printf '  %-16s %6.2f s %4d MB drops %s\n' "$label" "$cpu" "$((rss / 1024))" "$drops"
  rm -rf "$h"
}

saisei_env() { if [ "$1" = default ]; then echo "SAISEI_VIDEO_OUTPUT="; else echo "SAISEI_VIDEO_OUTPUT=$1"; fi; }

summary() { awk '{c+=$1; if ($2>r) r=$2; d+=$3; o+=$4} END{printf "%.2f %d %d %d\n", c/NR, r, d, o}' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }

for height in $CLIPS; do
  clip="$WORK/clip$height.mp4"
  for place in $PLACES; do
    echo "== ${height}p, $place ($DISPLAY_KIND)"
    rm -f "$WORK"/saisei-* "$WORK"/mpv-* "$WORK/before"
    if [ "$place" = full ]; then mpv_place=(--fs); else mpv_place=(--geometry=366x323); fi
    for round in $(seq 1 "$ROUNDS"); do
      echo "round $round"
      for path in $SAISEI_PATHS; do
        run "saisei-$path" "$place" env "$(saisei_env "$path")" "$SAISEI" --verbose "$clip"
      done
      [ -n "$OLD" ] && run before "$place" env SAISEI_VIDEO_OUTPUT= "$OLD" --verbose "$clip"
      run mpv-gpu "$place" mpv --really-quiet --script="$WORK/drops.lua" "${mpv_place[@]}" "$clip"
      run mpv-software "$place" mpv --really-quiet --script="$WORK/drops.lua" --vo="$MPV_SOFTWARE" \
        "${mpv_place[@]}" "$clip"
    done
    read -r GC GR _ _ < <(summary "$WORK/mpv-gpu")
    read -r SC _ _ _ < <(summary "$WORK/mpv-software")
    for label in $(cd "$WORK" && ls saisei-* before mpv-* 2>/dev/null); do
      read -r c r d o < <(summary "$WORK/$label")
      printf '%-16s CPU %6.2f s (%s x mpv gpu, %s x mpv %s), peak RSS %4d MB (mpv gpu %d), drops %d + %d\n' \
        "$label" "$c" "$(ratio "$c" "$GC")" "$(ratio "$c" "$SC")" "$MPV_SOFTWARE" "$((r / 1024))" "$((GR / 1024))" "$d" "$o"
    done
  done
done
[ -s "$WORK/errors" ] && { echo "-- messages:"; sort -u "$WORK/errors" | head -20; } || true
