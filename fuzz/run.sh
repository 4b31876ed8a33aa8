#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of minutes, one after
# the other, under a low priority. The corpus grows in $FUZZ_BUILD_DIR/fuzz/<target>-corpus
# (seeded from the corpus made at build time) and is kept between runs; crashes land in
# $FUZZ_BUILD_DIR/fuzz/<target>-crashes.
# Usage: fuzz/run.sh <minutes> [target...]   (targets: fuzz_tagtext fuzz_format fuzz_playlist fuzz_probe)
# With 0 minutes each target only runs over its seeds once: a quick check that they build and
# hold, as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes="${1:?usage: fuzz/run.sh <minutes> [target...]}"
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(fuzz_tagtext fuzz_format fuzz_playlist fuzz_probe); fi

BUILD="${FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSAISEI_BUILD_TESTS=OFF -DSAISEI_FUZZ=ON >/dev/null
nice -n 15 cmake --build "$BUILD" -j2 --target "${targets[@]}"

# -timeout is wall time: on a busy machine a low-priority fuzzer can wait seconds for a core, so
# only a unit stuck for two minutes counts as a hang.
# Largest input per target: texts stay short, media files get room for a header and packets.
max_len() { case "$1" in fuzz_probe) echo 65536 ;; *) echo 4096 ;; esac; }

status=0
for t in "${targets[@]}"; do
  dir="$BUILD/fuzz"
  if [ "$minutes" = 0 ]; then
    echo "== $t: seeds only"
    "$dir/$t" -runs=0 "$dir/$t-seeds" >"$dir/$t.log" 2>&1 || { status=1; tail -40 "$dir/$t.log"; }
    continue
  fi
  mkdir -p "$dir/$t-corpus" "$dir/$t-crashes"
  echo "== $t: $minutes min"
  nice -n 15 "$dir/$t" "$dir/$t-corpus" "$dir/$t-seeds" \
    -max_total_time=$((minutes * 60)) -max_len="$(max_len "$t")" -timeout=120 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/$t-crashes/" -print_final_stats=1 >"$dir/$t.log" 2>&1 || status=1
  grep -E '^(Done|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' "$dir/$t.log" || true
  echo "log: $dir/$t.log"
done
exit $status
