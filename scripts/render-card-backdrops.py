#!/usr/bin/env python3
"""Renders the card art's dark radial backdrops (resources/assets/card-*.png).

A software-drawn window computes a CSS radial gradient pixel by pixel each time
a card is drawn, and scrolling draws cards all the time; a picture of the same
gradient is only copied. Each picture is what CSS draws for
`radial-gradient(circle at X% Y%, INNER, OUTER STOP%)` in a 16:9 box (circle of
the farthest-corner size, colours mixed in sRGB), so the card art, which
always keeps 16:9, looks the same at any width. Run again after changing a
colour below; grid.css names the pictures.
"""
import math
import pathlib
import struct
import zlib

WIDTH, HEIGHT = 320, 180
ASSETS = pathlib.Path(__file__).resolve().parent.parent / "resources" / "assets"

# name: (centre x, centre y as fractions, inner colour, outer colour, outer stop)
BACKDROPS = {
    "card-art.png": (0.50, 0.35, "#1a2338", "#0b0d14", 0.75),
    "card-placeholder.png": (0.50, 0.35, "#161d2e", "#0b0d14", 0.75),
    "card-cover.png": (0.50, 0.50, "#1b2336", "#07080c", 0.80),
}


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def render(cx, cy, inner, outer, stop):
    inner, outer = rgb(inner), rgb(outer)
    x0, y0 = cx * WIDTH, cy * HEIGHT
    radius = max(math.hypot(x - x0, y - y0) for x in (0, WIDTH) for y in (0, HEIGHT))
    rows = []
    for y in range(HEIGHT):
        row = bytearray([0])  # filter: none
        for x in range(WIDTH):
            t = min(1.0, math.hypot(x + 0.5 - x0, y + 0.5 - y0) / (radius * stop))
            row += bytes(round(a + (b - a) * t) for a, b in zip(inner, outer))
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)  # 8-bit RGB
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


for name, gradient in BACKDROPS.items():
    (ASSETS / name).write_bytes(png(render(*gradient)))
    print(ASSETS / name)
