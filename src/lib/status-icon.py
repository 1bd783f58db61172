#!/usr/bin/env python3
"""Draws the status-bar icon, status-icon.png: a 44x44 RGBA template image of the Varnelode creature.

Every pixel is black; the drawing is in the alpha channel, with edges anti-aliased by sampling each
pixel on a 16x16 grid. The host draws only the alpha channel, tinted for the menu bar.

Run it from anywhere; it rewrites status-icon.png beside itself and checks the image's frame:
python3 src/lib/status-icon.py
"""

import os
import struct
import zlib

SIZE = 44
SAMPLES = 16

# The body's outline, clockwise from the tip of the left ear, in pixel units (x to the right, y down;
# pixel (c, r) covers [c, c+1) x [r, r+1)).
OUTLINE = [
    (5.2, 2.0),    # left ear tip
    (13.0, 8.0),   # inner foot of the left ear; the crown runs flat to the right one
    (31.0, 8.0),   # inner foot of the right ear
    (38.8, 2.0),   # right ear tip
    (37.6, 10.0),
    (35.8, 16.0),  # the head narrows below the ears
    (36.4, 22.0),
    (37.6, 29.0),
    (38.8, 35.0),  # the body widens towards the bottom
    (38.9, 37.0),
    (35.0, 43.0),  # right point of the hem (long)
    (30.0, 36.2),
    (24.0, 43.0),  # middle point of the hem (long)
    (18.5, 36.2),
    (11.0, 38.0),
    (6.0, 41.0),   # left point of the hem (short), at the left edge
    (5.1, 35.0),
    (6.4, 29.0),
    (7.6, 22.0),
    (8.2, 16.0),
    (6.4, 10.0),
]

# Eyes: a transparent ring (outer radius 5, 10 pixels across) around an opaque pupil, a disc clipped
# to its 5x5 box so that it fills the box's middle rows and columns; the pupils look a little to the
# right and down.
EYES = [
    # ring centre, pupil centre
    ((16.0, 25.0), (16.5, 25.5)),
    ((28.0, 25.0), (29.5, 25.5)),
]
RING_RADIUS = 5.0
PUPIL_RADIUS = 3.1
PUPIL_HALF = 2.5


def inside_outline(x, y):
    """Even-odd rule over the outline."""
    inside = False
    n = len(OUTLINE)
    for i in range(n):
        x1, y1 = OUTLINE[i]
        x2, y2 = OUTLINE[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            cross = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
            if x < cross:
                inside = not inside
    return inside


def covered(x, y):
    for (rx, ry), (px, py) in EYES:
        in_box = abs(x - px) < PUPIL_HALF and abs(y - py) < PUPIL_HALF
        if in_box and (x - px) ** 2 + (y - py) ** 2 < PUPIL_RADIUS ** 2:
            return True
        if (x - rx) ** 2 + (y - ry) ** 2 < RING_RADIUS ** 2:
            return False
    return inside_outline(x, y)


def alpha_channel():
    rows = []
    for r in range(SIZE):
        row = []
        for c in range(SIZE):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    if covered(c + (sx + 0.5) / SAMPLES, r + (sy + 0.5) / SAMPLES):
                        hits += 1
            row.append((hits * 255 + SAMPLES * SAMPLES // 2) // (SAMPLES * SAMPLES))
        rows.append(row)
    return rows


def png(alpha):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for row in alpha:
        raw.append(0)  # filter type None
        for a in row:
            raw += bytes((0, 0, 0, a))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def check_frame(alpha):
    columns = [c for c in range(SIZE) if any(alpha[r][c] for r in range(SIZE))]
    rows = [r for r in range(SIZE) if any(alpha[r])]
    assert (columns[0], columns[-1]) == (5, 38), columns
    assert (rows[0], rows[-1]) == (2, 42), rows
    for (rx, ry), (px, py) in EYES:
        left, top = int(px - PUPIL_HALF), int(py - PUPIL_HALF)
        middle_row = [alpha[top + 2][left + i] for i in range(5)]
        middle_column = [alpha[top + i][left + 2] for i in range(5)]
        assert middle_row == [255] * 5 and middle_column == [255] * 5, (middle_row, middle_column)
        around = [alpha[top + 2][left - 1], alpha[top + 2][left + 5], alpha[top - 1][left + 2], alpha[top + 5][left + 2]]
        assert max(around) < 64, around
        assert alpha[int(ry)][int(rx - RING_RADIUS + 1)] == 0, "ring"


def main():
    alpha = alpha_channel()
    check_frame(alpha)
    counts = [sum(1 for row in alpha for a in row if test(a))
              for test in (lambda a: a == 0, lambda a: a == 255, lambda a: 0 < a < 255)]
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "status-icon.png")
    with open(path, "wb") as out:
        out.write(png(alpha))
    print(f"{path}: transparent {counts[0]}, opaque {counts[1]}, partial {counts[2]}")


if __name__ == "__main__":
    main()
