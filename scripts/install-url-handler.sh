#!/usr/bin/env bash
# Registers the "quillettime" URL scheme for the current user, so a browser that opens
# quillettime://… starts the shell; its second instance forwards the URL to the first.
set -euo pipefail
executable=$(realpath "${1:?usage: install-url-handler.sh PATH-TO-quillet-time}")
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
entry="$applications/com.quillet.time.desktop"
tmp=$(mktemp "$applications/.quillet.XXXXXX")
cat >"$tmp" <<ENTRY
[Desktop Entry]
Type=Application
Name=Quillet Time
Comment=Time tracking companion
Exec="$executable" %u
Terminal=false
NoDisplay=false
Categories=Office;ProjectManagement;
MimeType=x-scheme-handler/quillettime;
StartupWMClass=quillet-time
ENTRY
mv "$tmp" "$entry"
if command -v xdg-mime >/dev/null; then
  xdg-mime default com.quillet.time.desktop x-scheme-handler/quillettime
fi
if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$applications" >/dev/null 2>&1 || true
fi
echo "[install] registered quillettime:// for $executable"
