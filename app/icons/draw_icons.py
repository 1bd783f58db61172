#!/usr/bin/env python3
"""Draws the bundle icons: a blue rounded square with a transparent margin (3 pixels at 32) and the
status-bar creature in white in its middle.

Writes 32x32.png, 128x128.png, 128x128@2x.png (256), icon.png (512) and icon.icns (PNGs inside) next to
this script. Uses only the standard library, and its output is the same on every run, so the committed
files can be checked by running it again:

    python3 app/icons/draw_icons.py
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

BLUE = (47, 111, 235)
WHITE = (255, 255, 255)
SUBSAMPLES = 8  # rows sampled per pixel; columns are covered exactly

# The creature in the status-bar icon's 44 by 44 grid: the outline clockwise from the left ear's tip
# (ears at the top corners, a head that narrows below them, a body that widens towards the bottom and a
# hem of three downward points, the left one short), and the two eyes, each a ring around a pupil.
OUTLINE = [
    (5.0, 2.0), (15.0, 10.0), (28.0, 10.0), (38.0, 2.0), (35.5, 15.0), (38.0, 33.0),
    (32.5, 42.0), (26.5, 35.0), (19.0, 42.0), (13.0, 35.5), (5.0, 38.5), (5.0, 33.0), (7.5, 15.0),
]
EYES = [  # (ring centre x, y, ring radius, pupil centre x, y, pupil radius)
    (16.0, 25.0, 5.0, 16.5, 25.5, 2.5),
    (28.0, 25.0, 5.0, 29.5, 25.5, 2.5),
]
CREATURE_BOX = (5.0, 2.0, 38.0, 42.0)


def polygon_spans(points, y):
    """The x intervals inside the polygon on the line y (even-odd rule)."""
    crossings = []
    for i, (x0, y0) in enumerate(points):
        x1, y1 = points[(i + 1) % len(points)]
        if (y0 <= y < y1) or (y1 <= y < y0):
            crossings.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
    crossings.sort()
    return [(crossings[i], crossings[i + 1]) for i in range(0, len(crossings) - 1, 2)]


def circle_span(cx, cy, r, y):
    d = r * r - (y - cy) ** 2
    if d <= 0:
        return []
    h = d ** 0.5
    return [(cx - h, cx + h)]


def rounded_square_spans(x0, y0, x1, y1, radius, y):
    if y < y0 or y >= y1:
        return []
    inset = 0.0
    if y < y0 + radius:
        dy = y0 + radius - y
        inset = radius - (radius * radius - dy * dy) ** 0.5
    elif y > y1 - radius:
        dy = y - (y1 - radius)
        inset = radius - max(radius * radius - dy * dy, 0.0) ** 0.5
    return [(x0 + inset, x1 - inset)]


def subtract(spans, holes):
    out = []
    for a, b in spans:
        pieces = [(a, b)]
        for h0, h1 in holes:
            next_pieces = []
            for p0, p1 in pieces:
                if h1 <= p0 or h0 >= p1:
                    next_pieces.append((p0, p1))
                    continue
                if h0 > p0:
                    next_pieces.append((p0, h0))
                if h1 < p1:
                    next_pieces.append((h1, p1))
            pieces = next_pieces
        out.extend(pieces)
    return out


def accumulate(row, spans, weight):
    """Adds each span's exact horizontal coverage of each pixel, times weight."""
    width = len(row)
    for a, b in spans:
        a = max(a, 0.0)
        b = min(b, float(width))
        if b <= a:
            continue
        first, last = int(a), min(int(b), width - 1)
        for x in range(first, last + 1):
            covered = min(b, x + 1) - max(a, x)
            if covered > 0:
                row[x] += covered * weight


def render(size):
    margin = 3.0 * size / 32.0
    side = size - 2 * margin
    radius = side * 0.22
    # The creature fills 64% of the square's height, centred.
    bx0, by0, bx1, by1 = CREATURE_BOX
    scale = side * 0.64 / (by1 - by0)
    ox = size / 2.0 - (bx0 + bx1) / 2.0 * scale
    oy = size / 2.0 - (by0 + by1) / 2.0 * scale + side * 0.02
    outline = [(ox + x * scale, oy + y * scale) for x, y in OUTLINE]
    eyes = [(ox + cx * scale, oy + cy * scale, r * scale, ox + px * scale, oy + py * scale, pr * scale)
            for cx, cy, r, px, py, pr in EYES]

    pixels = bytearray()
    for py in range(size):
        square = [0.0] * size
        creature = [0.0] * size
        for s in range(SUBSAMPLES):
            y = py + (s + 0.5) / SUBSAMPLES
            weight = 1.0 / SUBSAMPLES
            accumulate(square, rounded_square_spans(margin, margin, size - margin, size - margin, radius, y), weight)
            body = polygon_spans(outline, y)
            rings = []
            pupils = []
            for cx, cy, r, px, pyy, pr in eyes:
                rings += circle_span(cx, cy, r, y)
                pupils += circle_span(px, pyy, pr, y)
            accumulate(creature, subtract(body, rings) + pupils, weight)
        for x in range(size):
            alpha = min(square[x], 1.0)
            white = min(creature[x], alpha)
            colour = [BLUE[i] * (alpha - white) + WHITE[i] * white for i in range(3)]
            if alpha > 0:
                rgb = [int(round(c / alpha)) for c in colour]
            else:
                rgb = [0, 0, 0]
            pixels += bytes(rgb + [int(round(alpha * 255))])
    return pixels


def png(size, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    stride = size * 4
    raw = b"".join(b"\x00" + bytes(rgba[y * stride:(y + 1) * stride]) for y in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icns(entries):
    """An ICNS container: "icns", its total length, then (type, length, PNG) per image."""
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    images = {size: png(size, render(size)) for size in (32, 64, 128, 256, 512)}
    outputs = {
        "32x32.png": images[32],
        "128x128.png": images[128],
        "128x128@2x.png": images[256],
        "icon.png": images[512],
        # 16@2x, 32@2x, 128, 256, 128@2x, 512, 256@2x.
        "icon.icns": icns([(b"ic11", images[32]), (b"ic12", images[64]), (b"ic07", images[128]),
                           (b"ic08", images[256]), (b"ic13", images[256]), (b"ic09", images[512]),
                           (b"ic14", images[512])]),
    }
    for name, data in outputs.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
