#!/usr/bin/env bash
# Registers the "quillettime" URL scheme for the current user, so a browser that opens
# quillettime://… starts the shell; its second instance forwards the URL to the first.
set -euo pipefail
executable=$(realpath "${1:?usage: install-url-handler.sh PATH-TO-quillet-time}")
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
entry="$applications/com.quillet.time.desktop"
tmp=$(mktemp "$applications/.quillet.XXXXXX")

# The executable as one quoted Exec argument. Desktop launchers first undo the escapes of
# a string value (\\ \n \t \r \s), then the argument's quoting (\" \` \$ \\ inside double
# quotes), then expand field codes (%% is a literal %), so the escapes go on in the
# opposite order. Without them a path with a quote, "$" or "%" starts another program or
# none at all.
exec_argument() {
  local text=$1 backslash='\'
  text=${text//"$backslash"/"$backslash$backslash"}
  text=${text//'"'/"$backslash"'"'}
  text=${text//'`'/"$backslash"'`'}
  text=${text//'$'/"$backslash"'$'}
  text=${text//"$backslash"/"$backslash$backslash"}
  text=${text//$'\n'/"$backslash"n}
  text=${text//$'\t'/"$backslash"t}
  text=${text//$'\r'/"$backslash"r}
  text=${text//'%'/%%}
  printf '"%s"' "$text"
}
cat >"$tmp" <<ENTRY
[Desktop Entry]
Type=Application
Name=Quillet Time
Comment=Time tracking companion
Exec=$(exec_argument "$executable") %u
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
