#!/usr/bin/env bash
# The seek bar's thumbnails on two 1080p30 H.264 films of 60 s: keyframes every 2 s, and
# x264's default interval (250 frames). Needs a build with -DSAISEI_BUILD_BENCHMARKS=ON.
#   bench/thumbnails.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}" ROUNDS="${2:-20}"
source bench/sandbox.sh
start_x
start_bus
for keys in 60 250; do
  film="$WORK/film-g$keys.mp4"
  ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=60" -c:v libx264 -preset veryfast \
    -g "$keys" -pix_fmt yuv420p "$film"
  echo "== keyframe every $keys frames"
  "$BUILD/bench/thumbnails" "$film" "$ROUNDS"
done
