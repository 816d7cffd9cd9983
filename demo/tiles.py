#!/usr/bin/env python3
"""Map tiles for the demo, made on this machine: nothing is downloaded from a public tile server.

Each tile is a 256 x 256 PNG in the z/x/y scheme of the web maps: a pale colour that changes from
tile to tile, a grid every 64 pixels, a dark border and its own "z/x/y" written in the middle, so
that one can see on the wall screen that the map works, where it is centred and which tiles it
shows. Only the Python standard library is used.

  tiles.py fill DIR [--zoom 12-17] [--bbox S,W,N,E]
      writes the tiles of the demo area into DIR/<z>/<x>/<y>.png (a tile cache folder as the map
      reads it); tiles that exist are kept
  tiles.py serve PORT [--listen 127.0.0.1]
      a loopback tile server: GET /<z>/<x>/<y>.png answers with the tile, made on request

The demo area covers the deployments that the demo's OPX test server assigns (Kronberg,
Oberursel and Bad Homburg, about 50.17 to 50.25 N and 8.49 to 8.65 E).
"""

import argparse
import http.server
import math
import os
import re
import struct
import sys
import zlib

TILE = 256
DEMO_BBOX = (50.165, 8.485, 50.250, 8.655)  # south, west, north, east

# 5 x 7 pixel glyphs, one string of five bits per row.
GLYPHS = {
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    "/": ["00001", "00010", "00010", "00100", "01000", "01000", "10000"],
}


def lonlat_to_tile(lat, lon, z):
    n = 1 << z
    x = int((lon + 180.0) / 360.0 * n)
    lat_r = math.radians(lat)
    y = int((1.0 - math.asinh(math.tan(lat_r)) / math.pi) / 2.0 * n)
    return max(0, min(n - 1, x)), max(0, min(n - 1, y))


def tile_colour(z, x, y):
    # Pale, clearly different neighbours: a hue from the position, a checkerboard in brightness.
    hue = ((x * 37 + y * 61 + z * 17) % 360) / 360.0
    light = 0.86 if (x + y) % 2 == 0 else 0.80
    r, g, b = hsl_to_rgb(hue, 0.45, light)
    return bytes((r, g, b))


def hsl_to_rgb(h, s, l):
    def f(n):
        k = (n + h * 12) % 12
        a = s * min(l, 1 - l)
        return int(round(255 * (l - a * max(-1, min(k - 3, 9 - k, 1)))))

    return f(0), f(8), f(4)


def make_tile(z, x, y):
    """The PNG bytes of one tile."""
    bg = tile_colour(z, x, y)
    grid = bytes(max(0, c - 40) for c in bg)
    border = b"\x50\x50\x50"
    ink = b"\x20\x20\x20"
    px = bytearray(bg * (TILE * TILE))

    def hline(x0, x1, yy, colour):
        # Pixels x0 .. x1-1 of row yy, clipped to the tile.
        x0, x1 = max(0, x0), min(TILE, x1)
        if 0 <= yy < TILE and x0 < x1:
            i = (yy * TILE + x0) * 3
            px[i:i + (x1 - x0) * 3] = colour * (x1 - x0)

    def vline(xx, colour):
        for yy in range(TILE):
            i = (yy * TILE + xx) * 3
            px[i:i + 3] = colour

    for k in range(64, TILE, 64):
        hline(0, TILE, k, grid)
        vline(k, grid)
    hline(0, TILE, 0, border)
    hline(0, TILE, TILE - 1, border)
    vline(0, border)
    vline(TILE - 1, border)

    text = f"{z}/{x}/{y}"
    scale = 3 if len(text) <= 11 else 2
    w = len(text) * 6 * scale - scale
    h = 7 * scale
    left = (TILE - w) // 2
    top = (TILE - h) // 2
    # A white box behind the text keeps it readable on every colour.
    for yy in range(top - 6, top + h + 6):
        hline(left - 6, left + w + 6, yy, b"\xff\xff\xff")
    for ci, ch in enumerate(text):
        for ry, row in enumerate(GLYPHS[ch]):
            for rx, bit in enumerate(row):
                if bit == "1":
                    gx = left + (ci * 6 + rx) * scale
                    for sy in range(scale):
                        hline(gx, gx + scale, top + ry * scale + sy, ink)
    return png_rgb(TILE, TILE, bytes(px))


def png_rgb(width, height, rgb):
    raw = bytearray()
    stride = width * 3
    for row in range(height):
        raw.append(0)
        raw += rgb[row * stride:(row + 1) * stride]

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 6)) +
            chunk(b"IEND", b""))


def parse_zoom(text):
    m = re.fullmatch(r"(\d+)(?:-(\d+))?", text)
    if not m:
        raise argparse.ArgumentTypeError("Zoom als N oder N-M angeben")
    lo = int(m.group(1))
    hi = int(m.group(2) or lo)
    if not 0 <= lo <= hi <= 19:
        raise argparse.ArgumentTypeError("Zoomstufen 0 bis 19")
    return lo, hi


def parse_bbox(text):
    parts = [float(p) for p in text.split(",")]
    if len(parts) != 4 or not (parts[0] < parts[2] and parts[1] < parts[3]):
        raise argparse.ArgumentTypeError("Bereich als S,W,N,E angeben")
    return tuple(parts)


def fill(folder, zooms, bbox, margin):
    south, west, north, east = bbox
    written = kept = 0
    for z in range(zooms[0], zooms[1] + 1):
        x0, y0 = lonlat_to_tile(north, west, z)
        x1, y1 = lonlat_to_tile(south, east, z)
        n = 1 << z
        for x in range(max(0, x0 - margin), min(n - 1, x1 + margin) + 1):
            column = os.path.join(folder, str(z), str(x))
            os.makedirs(column, exist_ok=True)
            for y in range(max(0, y0 - margin), min(n - 1, y1 + margin) + 1):
                path = os.path.join(column, f"{y}.png")
                if os.path.exists(path):
                    kept += 1
                    continue
                tmp = path + ".tmp"
                with open(tmp, "wb") as f:
                    f.write(make_tile(z, x, y))
                os.replace(tmp, path)
                written += 1
    print(f"tiles.py: {written} Kacheln geschrieben, {kept} vorhanden ({folder})")


class TileHandler(http.server.BaseHTTPRequestHandler):
    PATH = re.compile(r"^/(\d{1,2})/(\d{1,7})/(\d{1,7})\.png$")

    def do_GET(self):
        m = self.PATH.match(self.path.split("?", 1)[0])
        if not m:
            self.send_error(404)
            return
        z, x, y = (int(g) for g in m.groups())
        if z > 19 or x >= (1 << z) or y >= (1 << z):
            self.send_error(404)
            return
        body = make_tile(z, x, y)
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "max-age=86400")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, fmt, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description="Kartenkacheln der Demo (lokal erzeugt)")
    sub = parser.add_subparsers(dest="cmd", required=True)
    f = sub.add_parser("fill", help="Kacheln des Demogebiets in einen Cache-Ordner schreiben")
    f.add_argument("folder")
    f.add_argument("--zoom", type=parse_zoom, default=(12, 16))
    f.add_argument("--bbox", type=parse_bbox, default=DEMO_BBOX)
    f.add_argument("--margin", type=int, default=3, help="Kacheln Rand um das Gebiet (3)")
    s = sub.add_parser("serve", help="Kachelserver auf Loopback")
    s.add_argument("port", type=int)
    s.add_argument("--listen", default="127.0.0.1")
    args = parser.parse_args()
    if args.cmd == "fill":
        fill(args.folder, args.zoom, args.bbox, max(0, args.margin))
    else:
        server = http.server.ThreadingHTTPServer((args.listen, args.port), TileHandler)
        print(f"tiles.py: Kachelserver auf http://{args.listen}:{args.port}/<z>/<x>/<y>.png", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
