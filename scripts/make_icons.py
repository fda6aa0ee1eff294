#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the Orvanta icon set into icons/: an atom with three orbits on the splash page's
gradient, rendered with analytic anti-aliasing, written as PNG and ICO with zlib only.

Also writes icons/window_icon.rgba: the raw RGBA pixels (256 x 198) compiled into the program
as the window icon.

Usage: scripts/make_icons.py [output-folder]   (default: icons/ beside this script's folder)
"""
import math
import struct
import sys
import zlib
from pathlib import Path

# Colours shared with the splash page.
GRADIENT = [(0.0, (0x1E, 0x3C, 0x72)), (0.5, (0x2A, 0x52, 0x98)), (1.0, (0x7E, 0x22, 0xCE))]
ELECTRONS = [(0x60, 0xA5, 0xFA), (0xA7, 0x8B, 0xFA), (0xEC, 0x48, 0x99)]
NUCLEUS = (0xF5, 0xF7, 0xFF)

ORBIT_A, ORBIT_B, ORBIT_WIDTH = 0.36, 0.13, 0.03
ORBIT_ANGLES = [0.0, math.pi / 3, 2 * math.pi / 3]
ELECTRON_PARAMS = [0.35, 2.3, 4.4]  # where each electron sits on its orbit (ellipse parameter)


def lerp(a, b, t):
    return a + (b - a) * t


def gradient_colour(t):
    for (t0, c0), (t1, c1) in zip(GRADIENT, GRADIENT[1:]):
        if t <= t1:
            k = (t - t0) / (t1 - t0)
            return tuple(lerp(x, y, k) for x, y in zip(c0, c1))
    return GRADIENT[-1][1]


def rounded_square_distance(u, v, inset=0.04, radius=0.2):
    # Signed distance to a rounded square centred at (0.5, 0.5).
    half = 0.5 - inset - radius
    qx, qy = abs(u - 0.5) - half, abs(v - 0.5) - half
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def ellipse_stroke_distance(u, v, angle):
    x, y = u - 0.5, v - 0.5
    c, s = math.cos(angle), math.sin(angle)
    ex, ey = x * c + y * s, -x * s + y * c
    g = (ex / ORBIT_A) ** 2 + (ey / ORBIT_B) ** 2 - 1.0
    grad = math.hypot(2 * ex / ORBIT_A**2, 2 * ey / ORBIT_B**2)
    distance = g / grad if grad > 1e-9 else 1.0
    return abs(distance) - ORBIT_WIDTH / 2


def electron_centre(index):
    angle, t = ORBIT_ANGLES[index], ELECTRON_PARAMS[index]
    ex, ey = ORBIT_A * math.cos(t), ORBIT_B * math.sin(t)
    c, s = math.cos(angle), math.sin(angle)
    return 0.5 + ex * c - ey * s, 0.5 + ex * s + ey * c


def over(dst, colour, alpha):
    # Straight-alpha "source over destination".
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda src, d: (src * alpha + d * a * (1 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


def coverage(distance, size):
    return min(max(0.5 - distance * size, 0.0), 1.0)


def render(size):
    """Square RGBA image of `size` pixels as bytes."""
    electrons = [electron_centre(i) for i in range(3)]
    pixels = bytearray()
    for row in range(size):
        v = (row + 0.5) / size
        for column in range(size):
            u = (column + 0.5) / size
            pixel = (0.0, 0.0, 0.0, 0.0)
            background = coverage(rounded_square_distance(u, v), size)
            if background > 0:
                pixel = over(pixel, gradient_colour((u + v) / 2), background)
                for angle in ORBIT_ANGLES:
                    stroke = coverage(ellipse_stroke_distance(u, v, angle), size)
                    if stroke > 0:
                        pixel = over(pixel, (255, 255, 255), 0.85 * stroke * background)
                nucleus = coverage(math.hypot(u - 0.5, v - 0.5) - 0.085, size)
                if nucleus > 0:
                    pixel = over(pixel, NUCLEUS, nucleus)
                for (cx, cy), colour in zip(electrons, ELECTRONS):
                    dot = coverage(math.hypot(u - cx, v - cy) - 0.04, size)
                    if dot > 0:
                        pixel = over(pixel, colour, dot)
            r, g, b, a = pixel
            pixels += bytes((round(r), round(g), round(b), round(a * 255)))
    return bytes(pixels)


def png(size, rgba, width=None):
    width = width or size
    height = len(rgba) // (width * 4)
    raw = b"".join(b"\x00" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    """An ICO file embedding PNG images (supported since Windows Vista)."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, encoded in images:
        dimension = 0 if size >= 256 else size  # 0 means 256 in the directory
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(encoded), offset + len(data))
        data += encoded
    return directory + entries + data


def window_icon(square):
    """The square mark centred on a transparent 256 x 198 canvas."""
    size, width = 198, 256
    margin = (width - size) // 2
    rows = []
    for y in range(size):
        line = square[y * size * 4:(y + 1) * size * 4]
        rows.append(bytes(margin * 4) + line + bytes((width - size - margin) * 4))
    return b"".join(rows)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "icons"
    out.mkdir(parents=True, exist_ok=True)
    cache = {}

    def image(size):
        if size not in cache:
            cache[size] = render(size)
        return cache[size]

    for name, size in [("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256),
                       ("256x256.png", 256), ("512x512.png", 512), ("icon.png", 512)]:
        (out / name).write_bytes(png(size, image(size)))
    (out / "icon.ico").write_bytes(ico([(s, png(s, image(s))) for s in (16, 32, 48, 256)]))
    (out / "window_icon.rgba").write_bytes(window_icon(image(198)))


if __name__ == "__main__":
    main()
