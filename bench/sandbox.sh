# Sourced by the benchmarks that run whole programs: a work folder that goes at exit with every
# server started for the run, and the private servers themselves. Sets WORK and PIDS.

WORK="$(mktemp -d)"
PIDS=()
bench_cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap bench_cleanup EXIT

# A PulseAudio server of the run's own with a null sink "bench" (its monitor records what
# plays); PULSE_SERVER and PULSE_SINK point at it. Also makes XDG_RUNTIME_DIR.
start_sound() {
  export XDG_RUNTIME_DIR="$WORK/run"
  mkdir -p "$XDG_RUNTIME_DIR/pulse" && chmod 700 "$XDG_RUNTIME_DIR"
  local socket="$XDG_RUNTIME_DIR/pulse/native"
  HOME="$WORK" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=file:"$WORK/pulse.log" \
    -L "module-null-sink sink_name=bench" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$socket" 2>/dev/null &
  PIDS+=($!)
  export PULSE_SERVER="unix:$socket" PULSE_SINK=bench
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null
}

# A virtual X screen of 1920x1080; DISPLAY points at it, Qt takes xcb.
start_x() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
  PIDS+=($!)
  for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$WORK/display")" QT_QPA_PLATFORM=xcb
}

# A session bus of the run's own, and no XDG folders of the user's.
start_bus() {
  dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$WORK/bus"
  export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p "$WORK/bus")"
  PIDS+=("$(sed -n 2p "$WORK/bus")")
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME
}
