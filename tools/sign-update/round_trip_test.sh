#!/bin/sh
# Makes a key pair, signs a file and checks that verification accepts it and rejects a
# changed file, another key and an overwrite of an existing key, and that a signature
# always names the release's version and target.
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
if "$tool" sign --secret-key one.key package 2>/dev/null; then echo "signed without a version and target"; exit 1; fi
"$tool" sign --secret-key one.key --version 0.2.0 --target linux-x86_64 package >package.b64
grep -qx 'trusted comment: version:0.2.0 target:linux-x86_64' package.minisig \
  || { echo "the trusted comment does not name the version and target"; exit 1; }
"$tool" verify --public-key one.pub package
if "$tool" sign --secret-key one.key --version 0.2.0 --target linux-x86_64 --trusted-comment "version:9.9.9" \
     package 2>/dev/null; then echo "signed a comment naming two versions"; exit 1; fi
"$tool" sign --secret-key one.key --version 0.2.0 --target linux-x86_64 --legacy --trusted-comment "legacy form" \
  package >/dev/null
"$tool" verify --public-key one.pub package
if "$tool" verify --public-key two.pub package 2>/dev/null; then echo "accepted another key"; exit 1; fi
printf 'changed' >>package
if "$tool" verify --public-key one.pub package 2>/dev/null; then echo "accepted a changed file"; exit 1; fi
echo ok
