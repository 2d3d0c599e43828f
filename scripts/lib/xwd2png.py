#!/usr/bin/env python3
"""Writes the PNG of an X window dump (xwd's ZPixmap of 24 or 32 bits per pixel).

xwd2png.py IN.xwd OUT.png
"""
import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
fields = struct.unpack(">25I", data[:100])
header_size, version, pixmap_format, depth, width, height = fields[:6]
byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
    sys.exit(f"{sys.argv[1]}: not a 24- or 32-bit ZPixmap dump")
masks = fields[14:17]
pixels = data[header_size + ncolors * 12:]
step = bits_per_pixel // 8


def shift(mask):
    return (mask & -mask).bit_length() - 1


shifts = [shift(m) for m in masks]
rows = []
for y in range(height):
    line = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
    row = bytearray(b"\0")
    for x in range(width):
        chunk = line[x * step:(x + 1) * step]
        value = int.from_bytes(chunk, "little" if byte_order == 0 else "big")
        row += bytes(((value & m) >> s) & 0xFF for m, s in zip(masks, shifts))
    rows.append(bytes(row))


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
