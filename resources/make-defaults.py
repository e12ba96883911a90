#!/usr/bin/env python3
"""Writes the default loader bitmap and icon (resources/default.bmp, resources/default.ico) and
the installation program's theme bitmap (resources/installtheme.bmp, 117 by 290, the picture a new
install component gets).

Both are drawn here from scratch: a blue-to-teal gradient with a white box, and a 32x32 icon of
the same box. Run it again after changing the drawing; the build uses the files it writes.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def pixel(x, y, w, h):
    # A box outline in the middle, gradient elsewhere (blue, green, red order as BMP stores it).
    inset = w // 4
    on_box = inset <= x < w - inset and inset <= y < h - inset and (
        x in (inset, w - inset - 1) or y in (inset, h - inset - 1))
    if on_box:
        return (255, 255, 255)
    return (160 + 95 * x // w, 60 + 120 * y // h, 20)


def bitmap(w, h):
    row_size = (w * 3 + 3) & ~3
    rows = b""
    for y in range(h):  # bottom-up rows
        row = b"".join(bytes(pixel(x, h - 1 - y, w, h)) for x in range(w))
        rows += row + b"\0" * (row_size - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    return header + info + rows


def icon(size):
    pixels = b""
    for y in range(size):
        for x in range(size):
            b, g, r = pixel(x, size - 1 - y, size, size)
            pixels += bytes((b, g, r, 255))
    mask = b"\0" * (((size + 31) // 32) * 4 * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = info + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


with open(os.path.join(HERE, "default.bmp"), "wb") as f:
    f.write(bitmap(96, 64))
with open(os.path.join(HERE, "default.ico"), "wb") as f:
    f.write(icon(32))
with open(os.path.join(HERE, "installtheme.bmp"), "wb") as f:
    f.write(bitmap(117, 290))
