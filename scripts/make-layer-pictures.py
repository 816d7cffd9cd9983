#!/usr/bin/env python3
"""Draws the simple hydrant and road-closure pictures of the station layers (standard library only).

    python3 scripts/make-layer-pictures.py

Hydrant pictures go into demo/ (they are looked up in the installation folder); closure pictures
into src/resources/ (embedded; an installation may replace them, see docs/konfiguration.md).
Shapes are drawn with 4 x 4 supersampling, so the edges are smooth.
"""
import math
import os
import struct
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RED, DARK, WHITE, YELLOW, BLACK = (208, 0, 0), (112, 0, 0), (255, 255, 255), (255, 210, 0), (0, 0, 0)


def in_circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def in_triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        s = [side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)]
        return all(v >= 0 for v in s) or all(v <= 0 for v in s)
    return inside


def both(f, g):
    return lambda x, y: f(x, y) and g(x, y)


def render(size, layers):
    """layers: list of (test(x, y), colour), later ones on top."""
    n = 4
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    x, y = px + (sx + 0.5) / n, py + (sy + 0.5) / n
                    colour = None
                    for test, c in layers:
                        if test(x, y):
                            colour = c
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            a = acc[3] / (n * n)
            if acc[3]:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(a * 255)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, size, b"".join(rows))


def png(w, h, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


S = 22
c = S / 2
H = [in_rect(c - 6, c - 6, c - 3, c + 6), in_rect(c + 3, c - 6, c + 6, c + 6), in_rect(c - 3, c - 1.5, c + 3, c + 1.5)]
# The letter H marks a hydrant. Any hydrant: red H on a white disc with a red ring. Underground
# hydrant (TYP 1): red H on a white plate with a red frame, like the street sign. Pillar hydrant
# (TYP 2): white H on a red plate.
write(os.path.join(REPO, "demo", "hydrant.png"),
      render(S, [(in_circle(c, c, c - 0.5), RED), (in_circle(c, c, c - 2.5), WHITE)] + [(h, RED) for h in H]))
write(os.path.join(REPO, "demo", "hydrant_uf.png"),
      render(S, [(in_rect(1, 1, S - 1, S - 1), RED), (in_rect(3, 3, S - 3, S - 3), WHITE)] + [(h, RED) for h in H]))
write(os.path.join(REPO, "demo", "hydrant_üf.png"),
      render(S, [(in_rect(1, 1, S - 1, S - 1), DARK), (in_rect(2, 2, S - 2, S - 2), RED)] + [(h, WHITE) for h in H]))

S = 24
c = S / 2
res = os.path.join(REPO, "src", "resources")
# Closed: red disc with a white bar. Part closed: disc half red, half white. Obstruction: a
# yellow warning triangle with a red edge and a black mark.
write(os.path.join(res, "sperrung.png"),
      render(S, [(in_circle(c, c, c - 0.5), DARK), (in_circle(c, c, c - 1.5), RED), (in_rect(5, 10, 19, 14), WHITE)]))
write(os.path.join(res, "sperrung_Halb.png"),
      render(S, [(in_circle(c, c, c - 0.5), RED), (in_circle(c, c, c - 2.5), WHITE),
                 (both(in_circle(c, c, c - 2.5), lambda x, y: x <= c), RED)]))
tri = ((12, 1.5), (23, 22), (1, 22))
inner = ((12, 6), (19.5, 20), (4.5, 20))
write(os.path.join(res, "sperrung_Behinderung.png"),
      render(S, [(in_triangle(*tri), RED), (in_triangle(*inner), YELLOW), (in_rect(11, 9, 13, 15), BLACK),
                 (in_rect(11, 17, 13, 18.5), BLACK)]))
