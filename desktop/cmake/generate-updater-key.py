#!/usr/bin/env python3
"""Generates a minisign-format Ed25519 key pair for development update signing.

Writes the secret key (unencrypted, development only) to the path given, outside the
repository, and prints the public key as the updater expects it: the base64 text of the
public key file (an untrusted-comment line and the key line). Uses libsodium through
ctypes, so it needs no Python packages.

    desktop/cmake/generate-updater-key.py ~/.config/quillet/updater-dev.key > desktop/cmake/updater-dev.pub
"""
import base64
import ctypes
import ctypes.util
import os
import sys


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    secret_path = os.path.expanduser(sys.argv[1])
    sodium = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
    if sodium.sodium_init() < 0:
        print("libsodium failed to initialise", file=sys.stderr)
        return 1
    public = ctypes.create_string_buffer(32)
    secret = ctypes.create_string_buffer(64)
    sodium.crypto_sign_keypair(public, secret)
    key_id = os.urandom(8)
    key_id_hex = key_id[::-1].hex().upper()
    public_line = base64.b64encode(b"Ed" + key_id + public.raw).decode()
    public_file = f"untrusted comment: minisign public key {key_id_hex}\n{public_line}\n"
    # Unencrypted secret key (no key derivation): a development key only. The checksum is
    # BLAKE2b-256 over the signature algorithm, key id and secret key.
    checksum = ctypes.create_string_buffer(32)
    checked = b"Ed" + key_id + secret.raw
    sodium.crypto_generichash(checksum, ctypes.c_size_t(32), checked, ctypes.c_ulonglong(len(checked)), None, ctypes.c_size_t(0))
    secret_blob = b"Ed" + b"\0\0" + b"B2" + bytes(32) + bytes(8) + bytes(8) + key_id + secret.raw + checksum.raw
    os.makedirs(os.path.dirname(secret_path) or ".", exist_ok=True)
    with open(secret_path, "w", encoding="ascii") as handle:
        os.chmod(secret_path, 0o600)
        handle.write("untrusted comment: minisign secret key (development, unencrypted)\n")
        handle.write(base64.b64encode(secret_blob).decode() + "\n")
    print(base64.b64encode(public_file.encode()).decode())
    return 0


if __name__ == "__main__":
    sys.exit(main())
