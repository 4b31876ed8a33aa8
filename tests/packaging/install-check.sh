#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, checks that exactly the expected files are
# there, and validates the desktop entry and the AppStream data the way distributions do.
# Usage: install-check.sh BUILD_DIR APP_ID MIME_LIST
set -euo pipefail
build="$1" app_id="$2" mime_list="$3"

dest="$(mktemp -d)"
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null

expected="$(printf '%s\n' \
  ./usr/bin/saisei \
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
echo "installed and valid: $(echo "$installed" | tr '\n' ' ')"
