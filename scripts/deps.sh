#!/usr/bin/env bash
# Installs whatever the build and the tests need and is not there yet.
# Quick and silent when everything is already installed.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
  build-essential cmake ninja-build ccache pkg-config git curl ca-certificates python3
  libgtest-dev libgmock-dev googletest
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver libwebkit2gtk-4.1-0
  libx11-dev libx11-xcb-dev libxss-dev libxtst-dev
  libbrotli-dev brotli
  libsecret-1-dev libsodium-dev libcurl4-openssl-dev libssl-dev
  libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev sqlite3 libicu-dev libpq-dev postgresql
  xvfb xauth xdotool x11-utils dbus dbus-x11 trayer python3-gi gir1.2-glib-2.0
  clang libclang-rt-14-dev clang-format
  chromium
  g++-mingw-w64-x86-64 libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev wine wine64
  wrk gnome-keyring
  nodejs
)

missing=()
for package in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "[deps] installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -f web/package-lock.json ]; then
  stamp=web/node_modules/.deps-stamp
  if [ ! -f "$stamp" ] || [ web/package-lock.json -nt "$stamp" ]; then
    echo "[deps] npm ci in web/" >&2
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
fi

# The Windows cross build restores the WebView2 SDK (the Microsoft.Web.WebView2 package)
# with the .NET SDK's `dotnet restore` at configure time (desktop/cmake/QuilletWebView2.cmake).
# Without dotnet on the PATH the Windows tree is a development build whose web view only
# says it is missing, and a Windows release configure refuses to start.
if ! command -v dotnet >/dev/null 2>&1; then
  echo "[deps] dotnet is not on the PATH: the Windows build uses the stand-in web host instead of WebView2" \
    "(install a .NET SDK, 6 or newer, to build with WebView2)" >&2
fi
