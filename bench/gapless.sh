#!/usr/bin/env bash
# The silence between consecutive tracks of an album: five 3 s FLAC tones of different
# frequencies are given to saisei on its command line, and to mpv, and what each plays is
# recorded from the monitor of a null sink of a private PulseAudio server; gap_meter tells
# the silence between every two tones. The target for saisei is 20 ms at most.
#   bench/gapless.sh [build dir] [runs]
# Needs pulseaudio, pulseaudio-utils (parec), Xvfb, ffmpeg, mpv, and gap_meter built
# (-DSAISEI_BUILD_BENCHMARKS=ON, target gap_meter).
set -euo pipefail
BUILD_DIR="$(cd "${1:-build}" && pwd)"
RUNS="${2:-1}"
METER="$BUILD_DIR/bench/gap_meter"
[ -x "$METER" ] || { echo "build the gap_meter target first" >&2; exit 2; }
FREQS=(330 440 550 660 770)
RATE=44100
TRACK_SECONDS=3

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The album: same format throughout (44.1 kHz stereo), as tracks of one album are.
FILES=()
for i in "${!FREQS[@]}"; do
  f="$WORK/$((i + 1)).flac"
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=${FREQS[$i]}:sample_rate=$RATE:duration=$TRACK_SECONDS" \
    -ac 2 -metadata title="トラック $((i + 1))" -metadata album="ベンチマーク" "$f"
  FILES+=("$f")
done

# A sound server of our own, reachable only through its socket in our runtime directory.
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR/pulse"
chmod 700 "$XDG_RUNTIME_DIR"
SOCKET="$XDG_RUNTIME_DIR/pulse/native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=file:"$WORK/pulse.log" \
  -L "module-null-sink sink_name=bench rate=$RATE channels=2" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$SOCKET" 2>/dev/null &
PIDS+=($!)
export PULSE_SERVER="unix:$SOCKET" PULSE_SINK=bench
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null

# A display of our own, and no session bus: a saisei of the user's may be running.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$WORK/display")"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus"

# Long enough for the album with today's worst gaps, and a margin for the start.
PLAY_SECONDS=$(( ${#FREQS[@]} * TRACK_SECONDS + ${#FREQS[@]} * 3 + 6 ))

record() { # name command...
  local name="$1"; shift
  local raw="$WORK/$name.raw"
  parec -d bench.monitor --raw --format=s16le --rate=$RATE --channels=2 --latency-msec=10 >"$raw" &
  local rec=$!
  "$@" >"$WORK/$name.log" 2>&1 &
  local player=$!
  sleep "$PLAY_SECONDS"
  kill "$player" 2>/dev/null || true
  wait "$player" 2>/dev/null || true
  kill "$rec" 2>/dev/null || true
  wait "$rec" 2>/dev/null || true
  echo "== $name"
  "$METER" "$RATE" 2 "$raw" "${FREQS[@]}" || echo "(incomplete recording: see $name.log)"
}

for run in $(seq "$RUNS"); do
  echo "### run $run"
  # Full volume, so that the tones stand far above the silence threshold.
  rm -rf "$WORK/config" "$WORK/data"
  mkdir -p "$WORK/config/saisei"
  printf '[player]\nvolume=100\nmute=false\n' >"$WORK/config/saisei/player.conf"
  record saisei env XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" "$BUILD_DIR/saisei" "${FILES[@]}"
  record mpv mpv --no-config --really-quiet --vo=null --volume=100 "${FILES[@]}"
done
