#!/usr/bin/env python3
"""Reads an X window dump (xwd's ZPixmap of 24 or 32 bits per pixel).

xwd2png.py IN.xwd OUT.png        writes its PNG
xwd2png.py --count RRGGBB IN.xwd prints how many of its pixels have that colour
"""
import struct
import sys
import zlib


def read(path):
    """The dump's width, height and rows of (r, g, b)."""
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        sys.exit(f"{path}: not a 24- or 32-bit ZPixmap dump")
    masks = fields[14:17]
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    pixels = data[header_size + ncolors * 12:]
    step = bits_per_pixel // 8
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
        row = []
        for x in range(width):
            value = int.from_bytes(line[x * step:(x + 1) * step], "little" if byte_order == 0 else "big")
            row.append(tuple(((value & m) >> s) & 0xFF for m, s in zip(masks, shifts)))
        rows.append(row)
    return width, height, rows


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--count":
        want = tuple(bytes.fromhex(sys.argv[2]))
        _, _, rows = read(sys.argv[3])
        print(sum(pixel == want for row in rows for pixel in row))
        return
    width, height, rows = read(sys.argv[1])
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(sys.argv[2], "wb").write(png)


main()
