#!/usr/bin/env bash
# Installs the desktop entries of an installed Orvale: `orvale.desktop` (the app, and the
# handler of orvale: URLs) and `orvale-share.desktop` ("Share with Orvale", offered in a file
# manager's "Open With" for audio, images, PDFs and text), with the icon both name
# (`orvale`, in the hicolor theme under PREFIX/share/icons). Their Exec lines name the
# programs in PREFIX/bin, so the entries work whether or not that folder is on PATH.
#
#   scripts/install-desktop-entries.sh PREFIX
#
# The user's choice of handler goes where the desktop keeps it (XDG_CONFIG_HOME/mimeapps.list).
set -euo pipefail

prefix="${1:?usage: install-desktop-entries.sh PREFIX}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
apps="$prefix/share/applications"
icons="$prefix/share/icons/hicolor"
mkdir -p "$apps" "$icons/scalable/apps"

# The icon first, so an entry never names one that is not there yet.
install -m 0644 "$here/resources/desktop/orvale.svg" "$icons/scalable/apps/orvale.svg.tmp"
mv "$icons/scalable/apps/orvale.svg.tmp" "$icons/scalable/apps/orvale.svg"
# A theme folder with an index keeps a cache the desktop reads instead of the folder.
if [ -f "$icons/index.theme" ] && command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache --quiet "$icons" || true
fi

# An Exec argument in double quotes, with the characters the entry format escapes there.
quoted() {
  local s="$1"
  s="${s//\\/\\\\\\\\}"
  s="${s//\"/\\\\\"}"
  s="${s//\`/\\\\\`}"
  s="${s//\$/\\\\\$}"
  printf '"%s"' "$s"
}

for entry in orvale orvale-share; do
  program="$(quoted "$prefix/bin/$entry")"
  # The program's name at the start of Exec becomes its full path; the rest of the line stays.
  awk -v program="$program" -v name="$entry" '
    index($0, "Exec=" name " ") == 1 { print "Exec=" program substr($0, length("Exec=" name) + 1); next }
    { print }' "$here/resources/desktop/$entry.desktop" >"$apps/$entry.desktop.tmp"
  mv "$apps/$entry.desktop.tmp" "$apps/$entry.desktop"
  chmod 0644 "$apps/$entry.desktop"
done

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$apps/orvale.desktop" "$apps/orvale-share.desktop"
fi
if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$apps"
fi
if command -v xdg-mime >/dev/null; then
  xdg-mime default orvale.desktop x-scheme-handler/orvale
fi
echo "Installed the desktop entries in $apps"
