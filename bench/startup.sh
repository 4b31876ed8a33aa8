#!/usr/bin/env bash
# Startup: time from exec to the main window mapped, saisei against mpv's idle window
# (`mpv --idle=yes --force-window=yes`), interleaved, each start with a fresh HOME, on a
# virtual X server and a session bus of the benchmark's own. Target: saisei <= 0.45x mpv,
# its single-instance check included. saisei's window comes before its engine; the time
# until the control is in (it then offers MPRIS) is given beside. Then the same with another
# saisei running, where a start hands its file over and ends: the time from exec to its exit.
#   bench/startup.sh [build dir] [rounds]
set -euo pipefail
BUILD_DIR="${1:-build}"
ROUNDS="${2:-15}"
SAISEI="$(realpath "$BUILD_DIR/saisei")"
[ -x "$SAISEI" ] || { echo "build $SAISEI first" >&2; exit 2; }

WORK="$(mktemp -d)"
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$WORK"; }
trap cleanup EXIT
cc -O2 -o "$WORK/startup_map" "$(dirname "$0")/startup_map.c" $(pkg-config --cflags --libs xcb dbus-1)

for n in $(seq 150 190); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    PIDS+=($!)
    export DISPLAY=":$n"
    break
  fi
done
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$WORK/bus"
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p "$WORK/bus")"
PIDS+=("$(sed -n 2p "$WORK/bus")")
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=5 "$WORK/tone.wav"

fresh_home() { local h; h="$(mktemp -d "$WORK/home.XXXX")"; echo "$h"; }
median() { sort -n | awk '{v[NR]=$1} END{print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

: >"$WORK/saisei" ; : >"$WORK/ready"; : >"$WORK/mpv"
for round in $(seq 1 "$ROUNDS"); do
  read -r s r < <(HOME="$(fresh_home)" "$WORK/startup_map" --ready org.mpris.MediaPlayer2.saisei "$SAISEI")
  m=$(HOME="$(fresh_home)" "$WORK/startup_map" mpv --idle=yes --force-window=yes --really-quiet 2>/dev/null)
  echo "round $round: saisei ${s} ms (control in at ${r} ms), mpv ${m} ms"
  echo "$s" >>"$WORK/saisei"; echo "$r" >>"$WORK/ready"; echo "$m" >>"$WORK/mpv"
done
S=$(median <"$WORK/saisei"); R=$(median <"$WORK/ready"); M=$(median <"$WORK/mpv")
echo "median, no other instance: saisei $S ms, mpv $M ms, ratio $(awk -v s="$S" -v m="$M" 'BEGIN{printf "%.2f", s/m}')"
echo "median, saisei's control in: $R ms, ratio to mpv's window $(awk -v s="$R" -v m="$M" 'BEGIN{printf "%.2f", s/m}')"

# Another saisei holds the session's name: each start hands a file over and ends.
HOME="$(fresh_home)" "$SAISEI" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:io.github.saisei.Saisei 2>/dev/null | grep -q true && break
  sleep 0.1
done
: >"$WORK/handover"; : >"$WORK/mpv2"
for round in $(seq 1 "$ROUNDS"); do
  h=$(HOME="$(fresh_home)" "$WORK/startup_map" --exit "$SAISEI" "$WORK/tone.wav")
  m=$(HOME="$(fresh_home)" "$WORK/startup_map" mpv --idle=yes --force-window=yes --really-quiet 2>/dev/null)
  echo "round $round: saisei hand-over ${h} ms, mpv ${m} ms"
  echo "$h" >>"$WORK/handover"; echo "$m" >>"$WORK/mpv2"
done
H=$(median <"$WORK/handover"); M2=$(median <"$WORK/mpv2")
echo "median, another instance running: saisei hands over and exits in $H ms, mpv maps in $M2 ms, ratio $(awk -v s="$H" -v m="$M2" 'BEGIN{printf "%.2f", s/m}')"
