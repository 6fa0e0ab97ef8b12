#!/bin/sh
# Configures release trees of the desktop shell (no build) in a temporary folder: each
# combination a release must not ship fails with its message, and a complete one succeeds.
#   release_configure_test.sh <cmake> <source root> <generator>
set -u
cmake=$1
source=$2
generator=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# A release key's public half (made for this test; its secret half was thrown away).
key=dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgN0IwNjQxMkM1NUJFRTNDNQpSV1RGNDc1VkxFRUdlMVFHc2ZVc0REVzdKNCtta3hqamVEWFBEdllzeldSSWFiZ1hLZHk0aXJFSQo=
mkdir "$dir/dist" "$dir/no-dist"
printf '<!doctype html><title>Quillet Time</title>\n' >"$dir/dist/app.html"
failures=0
case_number=0

configure() {
  case_number=$((case_number + 1))
  tree="$dir/tree-$case_number"
  "$cmake" -S "$source" -B "$tree" -G "$generator" -DQUILLET_BUILD_SERVICE=OFF "$@" >"$tree.log" 2>&1
}

# refused <message> <cmake arguments...>
refused() {
  message=$1
  shift
  if configure "$@"; then
    echo "FAIL: configured a release with $*"
    failures=$((failures + 1))
  elif ! tr -s ' \n' ' ' <"$tree.log" | grep -qF "$message"; then
    echo "FAIL: the refusal of $* does not say \"$message\":"
    tail -n 20 "$tree.log"
    failures=$((failures + 1))
  fi
}

refused "there is no built web client at $dir/no-dist" \
  -DCMAKE_BUILD_TYPE=Release -DQUILLET_WEB_DIST="$dir/no-dist" -DQUILLET_UPDATER_PUBKEY="$key"
refused "QUILLET_UPDATER_PUBKEY is the development update key" \
  -DCMAKE_BUILD_TYPE=Release -DQUILLET_WEB_DIST="$dir/dist"
# Without restoring it with dotnet (which would find it on a machine that has dotnet).
refused "QUILLET_WEBVIEW2_SDK is not set: a Windows release needs the WebView2 SDK" \
  -DQUILLET_PLATFORM=windows -DQUILLET_WEBVIEW2_RESTORE=OFF -DQUILLET_RELEASE=ON -DQUILLET_WEB_DIST="$dir/dist" -DQUILLET_UPDATER_PUBKEY="$key"
refused "QUILLET_TEST_HOOKS is ON" \
  -DQUILLET_RELEASE=ON -DQUILLET_TEST_HOOKS=ON -DQUILLET_WEB_DIST="$dir/dist" -DQUILLET_UPDATER_PUBKEY="$key"

if ! configure -DCMAKE_BUILD_TYPE=Release -DQUILLET_WEB_DIST="$dir/dist" -DQUILLET_UPDATER_PUBKEY="$key"; then
  echo "FAIL: a complete release did not configure:"
  tail -n 20 "$tree.log"
  failures=$((failures + 1))
elif ! grep -q "^QUILLET_RELEASE:BOOL=ON$" "$tree/CMakeCache.txt"; then
  echo "FAIL: a Release build type did not make a release build"
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo ok
exit "$failures"
