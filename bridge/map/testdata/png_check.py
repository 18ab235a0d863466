#!/usr/bin/env python3
"""Reads a PNG file written by the map canvas with nothing but struct and zlib,
checks its framing and prints nothing when its pixels equal the expected
straight-alpha RGBA bytes.

usage: png_check.py FILE.png EXPECTED.rgba
"""
import struct
import sys
import zlib


def fail(why):
    print(why)
    sys.exit(1)


def main(png_path, rgba_path):
    data = open(png_path, "rb").read()
    expected = open(rgba_path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("bad signature")
    pos, chunks = 8, []
    while pos < len(data):
        if pos + 8 > len(data):
            fail("truncated chunk header")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            fail("bad CRC of %s" % kind)
        chunks.append((kind, body))
        pos += 12 + length
    kinds = [k for k, _ in chunks]
    if kinds != [b"IHDR", b"IDAT", b"IEND"]:
        fail("chunks %r" % kinds)
    width, height, depth, colour, comp, filt, inter = struct.unpack(">IIBBBBB", chunks[0][1])
    if (depth, colour, comp, filt, inter) != (8, 6, 0, 0, 0):
        fail("IHDR %r" % ((depth, colour, comp, filt, inter),))
    stream = chunks[1][1]
    raw = zlib.decompress(stream)
    (adler,) = struct.unpack(">I", stream[-4:])
    if zlib.adler32(raw) & 0xFFFFFFFF != adler:
        fail("bad Adler-32")
    row = 4 * width + 1
    if len(raw) != row * height:
        fail("scanlines of %d bytes, not %d" % (len(raw), row * height))
    pixels = bytearray()
    for y in range(height):
        if raw[y * row] != 0:
            fail("filter byte %d on row %d" % (raw[y * row], y))
        pixels += raw[y * row + 1:(y + 1) * row]
    if bytes(pixels) != expected:
        fail("pixels differ")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
