#!/usr/bin/env python3
"""Writes the fixture PNGs of the report tests (run by hand from this folder).

Each is an 8-bit RGB image with a diagonal gradient, built with zlib and
struct only, so that the bytes do not depend on an imaging library.
"""
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, seed):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(((x * 7 + seed) % 256, (y * 5 + seed) % 256, ((x + y) * 3) % 256))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


for name, w, h, seed in (("wide.png", 160, 120, 11), ("tall.png", 60, 120, 97)):
    with open(name, "wb") as f:
        f.write(png(w, h, seed))
