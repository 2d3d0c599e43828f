#!/usr/bin/env python3
"""Writes a Windows icon file from the program's XPM pictures, one 32-bit image per size.

xpm2ico.py OUT.ico IN.xpm...   (the colours of the XPM files: "c #RRGGBB" or "c None")
"""
import re
import struct
import sys


def read_xpm(path):
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', open(path, encoding="ascii").read())
    width, height, colours, cpp = (int(v) for v in strings[0].split()[:4])
    palette = {}
    for line in strings[1:1 + colours]:
        key, fields = line[:cpp], line[cpp:].split()
        value = fields[fields.index("c") + 1]
        if value.lower() == "none":
            palette[key] = (0, 0, 0, 0)
        elif re.fullmatch(r"#[0-9A-Fa-f]{6}", value):
            palette[key] = (int(value[1:3], 16), int(value[3:5], 16), int(value[5:7], 16), 255)
        else:
            sys.exit(f"{path}: colour {value!r} is not #RRGGBB or None")
    rows = strings[1 + colours:1 + colours + height]
    if len(rows) != height:
        sys.exit(f"{path}: {len(rows)} rows, {height} expected")
    return width, height, [[palette[row[x * cpp:(x + 1) * cpp]] for x in range(width)] for row in rows]


def image(width, height, pixels):
    # A BITMAPINFOHEADER of twice the height (colour and mask), rows bottom-up, then the AND mask.
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    stride = ((width + 31) // 32) * 4
    mask = b""
    for row in reversed(pixels):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + colour + mask


def main():
    out, sources = sys.argv[1], sys.argv[2:]
    images = [read_xpm(p) for p in sources]
    data = [image(*i) for i in images]
    directory = struct.pack("<HHH", 0, 1, len(data))
    offset = 6 + 16 * len(data)
    for (width, height, _), blob in zip(images, data):
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(out, "wb") as f:
        f.write(directory + b"".join(data))


main()
