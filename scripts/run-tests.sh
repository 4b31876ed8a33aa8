#!/usr/bin/env bash
# Builds saisei and runs every test suite. The suites that need a display start virtual X
# servers of their own, so they see real windows, GL and the real engine.
#
# --build-only (after --sanitize, if given): builds, runs nothing.
#
# --sanitize (first argument): the same suites built with AddressSanitizer, its leak checker
# and UndefinedBehaviorSanitizer, in a build directory of their own ($SANITIZE_BUILD_DIR,
# build-sanitize by default). Leaks inside system libraries are suppressed by
# tests/sanitizers/lsan.supp; any other finding fails the suite that shows it.
set -euo pipefail
cd "$(dirname "$0")/.."

CONFIG=(-DSAISEI_ASAN=OFF)
if [ "${1:-}" = "--sanitize" ]; then
  shift
  BUILD_DIR="${SANITIZE_BUILD_DIR:-build-sanitize}"
  CONFIG=(-DSAISEI_ASAN=ON)
  # verify_asan_link_order=0: the exit-code test preloads a small library that stands in for
  # one libmpv call, which puts it before the sanitizer's runtime; it intercepts nothing else.
  export ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
  BUILD_DIR="${BUILD_DIR:-build}"
fi
BUILD_ONLY=0
if [ "${1:-}" = "--build-only" ]; then
  shift
  BUILD_ONLY=1
fi
# Line tables are all the debug information a failing suite's backtrace needs; full debug
# information took a fifth of the build's time.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSAISEI_BUILD_TESTS=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "${CONFIG[@]}"
cmake --build "$BUILD_DIR" -j"$(nproc)"
if [ "$BUILD_ONLY" = 1 ]; then exit 0; fi

BUS_PID=""
TEST_HOME=""
cleanup() {
  if [ -n "$BUS_PID" ]; then kill "$BUS_PID" 2>/dev/null || true; fi
  if [ -n "$TEST_HOME" ]; then rm -rf "$TEST_HOME"; fi
}
trap cleanup EXIT

# Keep the tests' media library and settings away from the user's.
TEST_HOME="$(mktemp -d)"
export XDG_DATA_HOME="$TEST_HOME/data" XDG_CONFIG_HOME="$TEST_HOME/config" XDG_CACHE_HOME="$TEST_HOME/cache"
export XDG_RUNTIME_DIR="$TEST_HOME/runtime"; mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"

# A session bus of the tests' own, whatever the machine has. Without one, libdbus starts a bus
# for the display where dbus-x11 is installed (most desktops), and on a desktop the suites
# would meet the user's session: a start of the program would hand its files to the user's
# running saisei. Suites that need a bus of their own (or none) still start theirs.
unset DBUS_SESSION_BUS_PID DBUS_SESSION_BUS_WINDOWID
BUS_INFO="$(dbus-daemon --session --fork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
            --print-address=1 --print-pid=1)"
export DBUS_SESSION_BUS_ADDRESS="$(echo "$BUS_INFO" | sed -n 1p)"
BUS_PID="$(echo "$BUS_INFO" | sed -n 2p)"

# The fast tier first: plain logic under the offscreen platform, no window of it on a display.
# Then the screen tier, each suite with a virtual X server, a bus and a home of its own
# (tests/support/own-display.sh). Its suites mostly wait on real playback, real windows and
# other processes, so two run at a time on two cores (four at a time on a loaded machine
# made some of their waits run out). SAISEI_SCREEN_JOBS sets how many.
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -L fast -j"$(nproc)" "$@" || status=$?
ctest --test-dir "$BUILD_DIR" --output-on-failure -LE fast -j"${SAISEI_SCREEN_JOBS:-2}" "$@" || status=$?
exit $status
