#!/usr/bin/env bash
# The whole program as a user starts it, `saisei clip.mp4` against `mpv clip.mp4`, on a
# virtual X server, a session bus and a PulseAudio null sink of the benchmark's own, a fresh
# HOME for every start, the two interleaved:
#   - first sound: exec to the first playback stream on the sound server (median);
#   - playback: CPU seconds (user + system) and peak RSS, playing a 20 s 1280x720 H.264 clip
#     to its end. mpv quits at the end by itself; saisei is ended (SIGTERM) once its stream
#     is gone, and nothing is subtracted.
# Targets: first sound <= 0.8x mpv, playback CPU <= 1.05x mpv, peak RSS <= mpv + 15 MB.
#   bench/whole-program.sh [build dir] [rounds of first sound] [rounds of playback]
# With BEFORE=another-build-dir, that build is measured in the same rounds too (a before/after).
# Needs Xvfb, dbus-daemon, pulseaudio, pactl, mpv, ffmpeg and libpulse-dev (sound_watch).
set -euo pipefail
BUILD_DIR="${1:-build}"
FIRST_ROUNDS="${2:-9}"
PLAY_ROUNDS="${3:-3}"
SAISEI="$(realpath "$BUILD_DIR/saisei")"
[ -x "$SAISEI" ] || { echo "build $SAISEI first" >&2; exit 2; }
OLD=""
if [ -n "${BEFORE:-}" ]; then
  OLD="$(realpath "$BEFORE/saisei")"
  [ -x "$OLD" ] || { echo "no $OLD" >&2; exit 2; }
fi

. "$(dirname "$0")/sandbox.sh"
cc -O2 -o "$WORK/sound_watch" "$(dirname "$0")/sound_watch.c" $(pkg-config --cflags --libs libpulse)

CLIP="$WORK/clip.mp4"
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=440 \
  -t 20 -pix_fmt yuv420p -c:v libx264 -preset veryfast -c:a aac "$CLIP"

start_sound

start_x
start_bus

# One start, in a HOME of its own: sound_watch MODE PROGRAM ARGS...
fresh() { local h; h="$(mktemp -d "$WORK/home.XXXX")"; HOME="$h" "$WORK/sound_watch" "$@" 2>>"$WORK/errors"; rm -rf "$h"; }
median() { sort -n | awk '{v[NR]=$1} END{print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }

echo "== first sound (ms from exec)"
: >"$WORK/fs.saisei"; : >"$WORK/fs.mpv"
for round in $(seq 1 "$FIRST_ROUNDS"); do
  s=$(fresh first "$SAISEI" "$CLIP")
  m=$(fresh first mpv --really-quiet "$CLIP")
  echo "round $round: saisei $s, mpv $m"
  echo "$s" >>"$WORK/fs.saisei"; echo "$m" >>"$WORK/fs.mpv"
  if [ -n "$OLD" ]; then o=$(fresh first "$OLD" "$CLIP"); echo "         before $o"; echo "$o" >>"$WORK/fs.before"; fi
done
S=$(median <"$WORK/fs.saisei"); M=$(median <"$WORK/fs.mpv")
echo "median: saisei $S ms, mpv $M ms, ratio $(ratio "$S" "$M") (target <= 0.80)"
if [ -n "$OLD" ]; then O=$(median <"$WORK/fs.before"); echo "median before: $O ms, ratio $(ratio "$O" "$M")"; fi

echo "== playing the clip to its end (CPU s, peak RSS MB)"
: >"$WORK/pb.saisei"; : >"$WORK/pb.mpv"
for round in $(seq 1 "$PLAY_ROUNDS"); do
  read -r sc sr < <(fresh whole "$SAISEI" "$CLIP")
  read -r mc mr < <(fresh whole mpv --really-quiet --geometry=366x323 "$CLIP")
  printf 'round %d: saisei %.2f s %.0f MB, mpv %.2f s %.0f MB\n' "$round" "$sc" "$((sr / 1024))" "$mc" "$((mr / 1024))"
  echo "$sc $sr" >>"$WORK/pb.saisei"; echo "$mc $mr" >>"$WORK/pb.mpv"
  if [ -n "$OLD" ]; then
    read -r oc or < <(fresh whole "$OLD" "$CLIP")
    printf '         before %.2f s %.0f MB\n' "$oc" "$((or / 1024))"
    echo "$oc $or" >>"$WORK/pb.before"
  fi
done
# "mean-CPU peak-kB" of the rounds in $1.
summary() { awk '{c+=$1; if ($2>r) r=$2} END{printf "%.2f %d\n", c/NR, r}' "$1"; }
read -r SC SR < <(summary "$WORK/pb.saisei")
read -r MC MR < <(summary "$WORK/pb.mpv")
echo "mean CPU: saisei $SC s, mpv $MC s, ratio $(ratio "$SC" "$MC") (target <= 1.05)"
if [ -n "$OLD" ]; then
  read -r OC OR < <(summary "$WORK/pb.before")
  echo "before: CPU $OC s, ratio $(ratio "$OC" "$MC"); peak RSS $((OR / 1024)) MB"
fi
echo "peak RSS: saisei $((SR / 1024)) MB, mpv $((MR / 1024)) MB, difference $(((SR - MR) / 1024)) MB (target <= 15)"
[ -s "$WORK/errors" ] && { echo "-- messages:"; grep -v "pw.conf" "$WORK/errors" | sort -u | head -20; } || true
