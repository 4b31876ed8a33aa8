#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing saisei needs,
# and generates the locales the tests use. Safe to run again.
set -euo pipefail

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  # toolchain
  build-essential cmake pkg-config ninja-build lld
  # the session bus: libdbus itself, for the limits of the program's connection
  libdbus-1-dev
  # Qt 6: widgets, OpenGL widgets, test, the xcb platform plugin, translations
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-qpa-plugins qt6-translations-l10n
  libgl-dev libglx-mesa0 libgl1-mesa-dri libegl1
  # playback engine, tag reading, media library
  libmpv-dev libxcb-shm0-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libsqlite3-dev
  # fonts of the window
  fonts-noto-cjk fonts-ipafont-gothic
  # tests: virtual display, fixtures made at test time, locales, window driving
  xvfb xauth xdotool ffmpeg locales libxcb1-dev
  # tests: large pictures written directly (zlib)
  zlib1g-dev
  # tests: full screen under a real window manager, and the X server's own window geometry
  openbox x11-utils
  # tests: the Wayland path, under a headless compositor
  weston qt6-wayland
  # tests of the desktop session: a private session bus and an MPRIS client
  dbus playerctl
  # install check: the validators distributions run on desktop entries and AppStream data
  desktop-file-utils appstream
  # benchmarks: the reference player, CPU times (the startup probe's D-Bus client is libdbus
  # above); a private
  # sound server with a null sink, its recorder (parec) and its client library (the first-sound
  # and whole-program benchmarks)
  mpv time pulseaudio pulseaudio-utils libpulse-dev
  # sanitizers (GCC's runtimes come with g++) and fuzzing: clang with libFuzzer and its
  # sanitizer runtimes, llvm-symbolizer for readable reports
  clang libclang-rt-14-dev llvm
)

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${PACKAGES[@]}"

# Locales used by the program (Japanese) and the tests (a decimal comma).
NEED_GEN=0
for loc in "ja_JP.UTF-8 UTF-8" "de_DE.UTF-8 UTF-8" "en_US.UTF-8 UTF-8"; do
  if ! grep -q "^${loc}$" /etc/locale.gen 2>/dev/null; then
    echo "${loc}" | $SUDO tee -a /etc/locale.gen >/dev/null
    NEED_GEN=1
  fi
done
if [ "$NEED_GEN" = 1 ] || ! locale -a | grep -qi '^ja_JP.utf8$'; then
  $SUDO locale-gen
fi
