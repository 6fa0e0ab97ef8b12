#!/usr/bin/env python3
"""Draws the tray images and the application icons of the desktop shell.

The mark is a grey ring around a violet centre; the tray's recording image has a green
centre instead. Shapes are drawn with 4x4 supersampling for smooth edges and written as
RGBA PNG (plus ICO and ICNS containers) with the standard library only.

    scripts/draw-icons.py            # writes into desktop/icons/
    scripts/draw-icons.py OUT_DIR
"""
import math
import os
import struct
import sys
import zlib

GREY = (0x8A, 0x8F, 0x98)
VIOLET = (0x7C, 0x4D, 0xFF)
GREEN = (0x22, 0xC5, 0x5E)
SAMPLES = 4


def coverage(size, inner, outer, x, y):
    """Fraction of pixel (x, y) that lies in the annulus inner <= r < outer (radii in units of size)."""
    hits = 0
    centre = size / 2
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            px = x + (sx + 0.5) / SAMPLES - centre
            py = y + (sy + 0.5) / SAMPLES - centre
            r = math.hypot(px, py) / size
            if inner <= r < outer:
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def draw_mark(size, centre_colour):
    """RGBA rows of the mark: ring from 0.36 to 0.48 of the size, centre disc up to 0.26."""
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            ring = coverage(size, 0.36, 0.48, x, y)
            disc = coverage(size, 0.0, 0.26, x, y)
            if disc > 0:
                colour, alpha = centre_colour, disc
            else:
                colour, alpha = GREY, ring
            row += bytes(colour) + bytes([round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    """An ICO file whose entries are PNG images, smallest first."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    data = b""
    for size, image in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + entries + data


def icns(images):
    """An ICNS file with PNG entries of the sizes it defines types for."""
    types = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b"".join(types[size] + struct.pack(">I", 8 + len(image)) + image for size, image in images if size in types)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "desktop", "icons")
    os.makedirs(out, exist_ok=True)

    def mark(size, colour=VIOLET):
        return png(size, draw_mark(size, colour))

    app = {size: mark(size) for size in (16, 32, 48, 128, 256, 512)}
    files = {
        "tray-idle.png": mark(32),
        "tray-recording.png": mark(32, GREEN),
        "32x32.png": app[32],
        "128x128.png": app[128],
        "128x128@2x.png": app[256],
        "icon.ico": ico([(s, app[s]) for s in (16, 32, 48, 256)]),
        "icon.icns": icns([(s, app[s]) for s in (16, 32, 128, 256, 512)]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as handle:
            handle.write(data)
        print(f"wrote {os.path.join(out, name)} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
