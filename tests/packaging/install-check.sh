#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, checks that exactly the expected files are
# there, and validates the desktop entry and the AppStream data the way distributions do.
# Usage: install-check.sh BUILD_DIR APP_ID MIME_LIST ENGINE_DIR (the module's directory under the prefix)
set -euo pipefail
build="$1" app_id="$2" mime_list="$3" engine_dir="$4"

dest="$(mktemp -d)"
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null

expected="$(printf '%s\n' \
  ./usr/bin/saisei \
  "./usr/$engine_dir/saisei-engine.so" \
  "./usr/$engine_dir/libsaisei-player.so" \
  "./usr/$engine_dir/saisei-probe" \
  "./usr/$engine_dir/saisei-thumbnail" \
  "./usr/share/applications/$app_id.desktop" \
  "./usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
  "./usr/share/metainfo/$app_id.metainfo.xml" | sort)"
installed="$(cd "$dest" && find . -type f | sort)"
if [ "$installed" != "$expected" ]; then
  echo "installed files differ from the expected ones:"
  diff <(echo "$expected") <(echo "$installed") || true
  exit 1
fi

entry="$dest/usr/share/applications/$app_id.desktop"
# desktop-file-validate fails on errors only; its warnings and hints count here too.
report="$(desktop-file-validate "$entry" 2>&1)" || { echo "$report"; exit 1; }
if [ -n "$report" ]; then echo "$report"; exit 1; fi
appstreamcli validate --no-net --pedantic "$dest/usr/share/metainfo/$app_id.metainfo.xml"

# The entry offers exactly the media types of the list the session services use.
offered="$(sed -n 's/^MimeType=//p' "$entry" | tr ';' '\n' | sed '/^$/d' | sort)"
listed="$(grep -E '^[a-z]' "$mime_list" | sort)"
if [ "$offered" != "$listed" ]; then
  echo "MimeType= differs from $mime_list"
  diff <(echo "$listed") <(echo "$offered") || true
  exit 1
fi
grep -qx 'Exec=saisei %U' "$entry"
grep -qx "Icon=$app_id" "$entry"

# The installed program runs, without a display.
env -u DISPLAY -u WAYLAND_DISPLAY "$dest/usr/bin/saisei" --version | grep -qx "saisei [0-9][0-9.]*"

# ... and finds its engine module where it was installed: on a session bus of its own it
# offers MPRIS, which it does once the control is in, and quits when asked through it.
mkdir -p "$dest/home"
HOME="$dest/home" XDG_DATA_HOME="$dest/home/data" XDG_CONFIG_HOME="$dest/home/config" \
timeout 120 dbus-run-session -- bash -c '
  "$1" >/dev/null 2>&1 &
  program=$!
  for _ in $(seq 1 300); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
         string:org.mpris.MediaPlayer2.saisei 2>/dev/null | grep -q "boolean true"; then
      dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.saisei /org/mpris/MediaPlayer2 \
        org.mpris.MediaPlayer2.Quit >/dev/null
      wait "$program"
      exit
    fi
    kill -0 "$program" 2>/dev/null || { echo "the installed program ended before its control was in"; exit 1; }
    sleep 0.1
  done
  kill "$program"
  echo "the installed program did not load its engine"
  exit 1' _ "$dest/usr/bin/saisei"
echo "installed and valid: $(echo "$installed" | tr '\n' ' ')"
