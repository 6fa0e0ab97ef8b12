#!/bin/sh
# Makes a key pair, signs a file and checks that verification accepts it and rejects a
# changed file, another key and an overwrite of an existing key.
set -eu
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

"$tool" generate --public-key one.pub --secret-key one.key >one.b64
"$tool" generate --public-key two.pub --secret-key two.key >/dev/null
[ "$(stat -c %a one.key)" = 600 ] || { echo "secret key is readable by others"; exit 1; }
[ "$(tr -d '\n' <one.b64 | wc -c)" = 152 ] || { echo "public key is not 152 base64 characters"; exit 1; }
if "$tool" generate --public-key one.pub --secret-key one.key 2>/dev/null; then echo "overwrote a key"; exit 1; fi

printf 'release bytes' >package
"$tool" sign --secret-key one.key package >package.b64
"$tool" verify --public-key one.pub package
"$tool" sign --secret-key one.key --legacy --trusted-comment "legacy form" package >/dev/null
"$tool" verify --public-key one.pub package
if "$tool" verify --public-key two.pub package 2>/dev/null; then echo "accepted another key"; exit 1; fi
printf 'changed' >>package
if "$tool" verify --public-key one.pub package 2>/dev/null; then echo "accepted a changed file"; exit 1; fi
echo ok
