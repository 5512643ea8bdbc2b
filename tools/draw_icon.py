#!/usr/bin/env python3
"""Draws the installer's icon: a rounded square in the skin's accent gradient
(indigo to cyan) with a white arrow pointing down into a tray. Standard
library only; the same pictures come out on every run.

    tools/draw_icon.py Installer/res/TavrineInstaller.ico
"""
import math
import struct
import sys
import zlib

INDIGO = (0x5B, 0x5B, 0xF7)
CYAN = (0x22, 0xC3, 0xEE)
SIZES = (16, 24, 32, 48, 256)
SAMPLES = 4  # per side, for the antialiased edges


def rounded_square(x, y, radius):
    """Whether (x, y) in the unit square lies in the rounded square."""
    inset = 0.04
    lo, hi = inset + radius, 1.0 - inset - radius
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius and inset <= x <= 1 - inset \
        and inset <= y <= 1 - inset


def in_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


ARROW = [(0.42, 0.20), (0.58, 0.20), (0.58, 0.46), (0.70, 0.46), (0.50, 0.66),
         (0.30, 0.46), (0.42, 0.46)]
TRAY = [(0.24, 0.62), (0.32, 0.62), (0.32, 0.72), (0.68, 0.72), (0.68, 0.62),
        (0.76, 0.62), (0.76, 0.80), (0.24, 0.80)]


def pixel(px, py, size):
    card = 0
    glyph = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if rounded_square(x, y, 0.2):
                card += 1
                if in_polygon(x, y, ARROW) or in_polygon(x, y, TRAY):
                    glyph += 1
    total = SAMPLES * SAMPLES
    if card == 0:
        return (0, 0, 0, 0)
    t = min(1.0, max(0.0, (px + py) / (2.0 * size)))
    base = [INDIGO[i] + (CYAN[i] - INDIGO[i]) * t for i in range(3)]
    g = glyph / card
    rgb = [round(base[i] * (1 - g) + 255 * g) for i in range(3)]
    return (rgb[0], rgb[1], rgb[2], round(255 * card / total))


def png(size):
    rows = bytearray()
    for py in range(size):
        rows.append(0)
        for px in range(size):
            rows.extend(pixel(px, py, size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    images = [png(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
