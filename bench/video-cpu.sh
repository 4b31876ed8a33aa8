#!/usr/bin/env bash
# CPU time of the control playing a 20 s 1280x720 clip in a 366x206 video area, against
# mpv playing the same clip in a window of the same size, in one interleaved run. Target:
# the control's default path costs at most 1.1x mpv. Each video path of the control is
# measured too, so the choice between them can be checked on this machine.
#   bench/video-cpu.sh [build dir] [rounds]
# The build dir must be configured with -DSAISEI_BUILD_BENCHMARKS=ON (target play_file).
set -euo pipefail
BUILD_DIR="${1:-build}"
ROUNDS="${2:-3}"
: "${DISPLAY:?needs an X display}"
PLAY="$BUILD_DIR/bench/play_file"
[ -x "$PLAY" ] || { echo "build $PLAY first (-DSAISEI_BUILD_BENCHMARKS=ON)" >&2; exit 2; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export XDG_DATA_HOME="$WORK/data"
CLIP="$WORK/clip.mp4"
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=440 \
  -t 20 -pix_fmt yuv420p -c:v libx264 -preset veryfast -c:a aac "$CLIP"

# user + system seconds of one run
cpu() { /usr/bin/time -f "%U %S" -o "$WORK/t" "$@" >/dev/null 2>&1 || true; awk '{printf "%.2f", $1 + $2}' "$WORK/t"; }

declare -A total
names=(mpv native gl glwidget)
for round in $(seq 1 "$ROUNDS"); do
  for name in "${names[@]}"; do
    if [ "$name" = mpv ]; then
      # The engine options the control uses, in mpv's own window of the same size.
      t=$(cpu mpv --no-config --really-quiet --geometry=366x206 --no-border --vo=gpu,x11 \
            --gpu-context=x11egl --hwdec=auto-safe --audio-fallback-to-null=yes --osd-level=0 \
            --osc=no --input-default-bindings=no --ytdl=no --load-scripts=no "$CLIP")
    else
      t=$(SAISEI_VIDEO_OUTPUT=$name cpu "$PLAY" "$CLIP" 366 206)
    fi
    echo "round $round: $name ${t}s"
    total[$name]=$(awk -v a="${total[$name]:-0}" -v b="$t" 'BEGIN{print a + b}')
  done
done
for name in "${names[@]}"; do
  awk -v n="$name" -v t="${total[$name]}" -v m="${total[mpv]}" -v r="$ROUNDS" \
    'BEGIN{printf "%-7s %.2f s CPU per run, %.2fx mpv\n", n, t / r, t / m}'
done
