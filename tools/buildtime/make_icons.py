#!/usr/bin/env python3
"""Draws the TREVALO mark and writes the application icon set.

    python3 tools/buildtime/make_icons.py            # rewrite payload/icons/*.png and payload/TREVALO.ico
    python3 tools/buildtime/make_icons.py --check    # exit 1 when the committed files differ from a fresh run
    python3 tools/buildtime/make_icons.py --out DIR  # write into DIR instead of payload/

The mark is a roulette wheel seen from above on a dark navy tile: a bright
rim, a ring of pockets in two blues with one bright zero pocket, a white
ball on the pocket ring and a hub with a four-armed turret. Small sizes get
fewer, bolder parts so the wheel still reads at 16 pixels.

Standard library only. Each pixel is the average of a grid of samples, so
edges are anti-aliased; nothing depends on time or randomness, so every run
writes the same bytes.
"""

import argparse
import math
import os
import struct
import sys
import tempfile
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)

# Brand panel colours of the installer, plus white for the ball.
NAVY_DARK = (0x08, 0x18, 0x44)
NAVY = (0x08, 0x1D, 0x4E)
BLUE = (0x20, 0x4A, 0xA7)
BRIGHT = (0x30, 0x82, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF)
POCKET_DARK = (0x0C, 0x25, 0x66)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


class Style:
    """How much detail one pixel size can carry."""

    def __init__(self, size):
        self.size = size
        small = size <= 24
        # Tiny icons use the whole square; larger ones keep a little margin.
        self.margin = 0.0 if size <= 32 else 0.03
        self.corner = 0.22
        self.rim_outer = 0.47 if small else 0.43
        self.rim_inner = 0.36 if small else 0.37
        self.pocket_inner = 0.24 if small else 0.25
        self.pockets = {16: 0, 24: 8, 32: 12, 48: 18, 64: 24}.get(size, 37)
        self.separators = size >= 64
        self.hub = 0.12 if small else 0.10
        self.turret = size >= 32
        self.ball_radius = 0.085 if small else 0.06
        self.ball_at = 0.30 if small else 0.31
        self.samples = 16 if size <= 16 else 8 if size <= 64 else 4


def rounded_square_inside(x, y, lo, hi, radius):
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius and lo <= x <= hi and lo <= y <= hi


def sample(style, x, y, ball_x, ball_y):
    """Colour and opacity (0 or 1) of one sample point in the unit square."""
    lo, hi = style.margin, 1.0 - style.margin
    if not rounded_square_inside(x, y, lo, hi, style.corner * (hi - lo)):
        return None
    dx, dy = x - 0.5, y - 0.5
    r = math.hypot(dx, dy)

    # Ball first: it lies on top of everything.
    br = math.hypot(x - ball_x, y - ball_y)
    if br <= style.ball_radius:
        # A light from the upper left gives the ball some roundness.
        shade = min(1.0, math.hypot(x - (ball_x - style.ball_radius * 0.35),
                                    y - (ball_y - style.ball_radius * 0.35)) / (style.ball_radius * 1.6))
        return mix(WHITE, (0xB8, 0xD2, 0xFF), shade * (0.0 if style.size <= 24 else 0.8))
    # A thin dark outline keeps the ball apart from the bright zero pocket.
    if style.size >= 48 and br <= style.ball_radius * 1.18:
        return NAVY_DARK

    if r >= style.rim_outer:
        # Tile: navy with a soft glow behind the wheel.
        glow = max(0.0, 1.0 - r / 0.75)
        base = mix(NAVY_DARK, NAVY, 1.0 - y)
        return mix(base, BLUE, 0.35 * glow * glow)
    if r >= style.rim_inner:
        if style.size >= 48:
            # A hairline of light on the rim's inner edge.
            t = (r - style.rim_inner) / (style.rim_outer - style.rim_inner)
            return mix((0x8C, 0xBC, 0xFF), BRIGHT, min(1.0, t * 4.0))
        return BRIGHT
    if r >= style.pocket_inner:
        if style.pockets == 0:
            return BLUE
        # Pocket 0 (the zero) is centred at the top; angles run clockwise.
        angle = math.atan2(dx, -dy) / (2.0 * math.pi)
        pos = (angle * style.pockets + 0.5) % style.pockets
        index = int(pos)
        if style.separators:
            frac = pos - index
            width = 0.06 if style.size >= 128 else 0.1
            if frac < width / 2 or frac > 1.0 - width / 2:
                return (0x6A, 0x94, 0xDE)
        if index == 0:
            return BRIGHT if style.size < 128 else (0x5A, 0x9C, 0xFF)
        return BLUE if index % 2 == 1 else POCKET_DARK
    # Inner cone: dark, shading towards the hub.
    if r >= style.hub:
        if style.turret:
            # Four arms of the turret, with a knob at each end on large sizes.
            arm = style.hub * 0.28
            reach = style.pocket_inner * 0.78
            if (abs(dx) <= arm and abs(dy) <= reach) or (abs(dy) <= arm and abs(dx) <= reach):
                return mix(BRIGHT, WHITE, 0.15)
            if style.size >= 64:
                knob = arm * 1.7
                for kx, ky in ((0.0, -reach), (reach, 0.0), (0.0, reach), (-reach, 0.0)):
                    if (dx - kx) ** 2 + (dy - ky) ** 2 <= knob * knob:
                        return mix(BRIGHT, WHITE, 0.15)
        t = (r - style.hub) / (style.pocket_inner - style.hub)
        return mix(NAVY_DARK, (0x12, 0x2C, 0x72), t)
    if style.size >= 32 and r <= style.hub * 0.45:
        return mix(BRIGHT, WHITE, 0.65)
    return BRIGHT


def render(size):
    """The mark at `size` pixels: rows of (r, g, b, a) byte tuples."""
    style = Style(size)
    # The ball sits on the pocket ring, up and to the right.
    ball_angle = math.radians(48.0)
    ball_x = 0.5 + style.ball_at * math.sin(ball_angle)
    ball_y = 0.5 - style.ball_at * math.cos(ball_angle)
    n = style.samples
    offsets = [(i + 0.5) / n for i in range(n)]
    total = n * n
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc_r = acc_g = acc_b = 0.0
            hits = 0
            for oy in offsets:
                y = (py + oy) / size
                for ox in offsets:
                    c = sample(style, (px + ox) / size, y, ball_x, ball_y)
                    if c is not None:
                        acc_r += c[0]
                        acc_g += c[1]
                        acc_b += c[2]
                        hits += 1
            if hits == 0:
                row.append((0, 0, 0, 0))
            else:
                # Straight (not premultiplied) alpha, as PNG stores it.
                row.append((round(acc_r / hits), round(acc_g / hits), round(acc_b / hits),
                            round(255 * hits / total)))
        rows.append(row)
    return rows


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(raw_rows, bpp):
    """Each row with the PNG filter whose output has the smallest sum of
    absolute values, the usual heuristic for good compression."""
    out = bytearray()
    previous = bytes(len(raw_rows[0]))
    for row in raw_rows:
        candidates = []
        for kind in range(5):
            f = bytearray(len(row))
            for i, value in enumerate(row):
                a = row[i - bpp] if i >= bpp else 0
                b = previous[i]
                c = previous[i - bpp] if i >= bpp else 0
                predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
                f[i] = (value - predictor) & 0xFF
            cost = sum(v if v < 128 else 256 - v for v in f)
            candidates.append((cost, kind, f))
        cost, kind, f = min(candidates, key=lambda c: (c[0], c[1]))
        out.append(kind)
        out += f
        previous = row
    return bytes(out)


def encode_png(rows):
    """8-bit RGBA PNG without ancillary chunks (nothing that varies)."""
    height = len(rows)
    width = len(rows[0])
    raw = [bytes(v for pixel in row for v in pixel) for row in rows]
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    idat = zlib.compress(filter_rows(raw, 4), 9)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b"")


def encode_ico(images):
    """An icon file holding (size, png bytes) pairs in the given order.
    A 256-pixel image is written as width and height 0, as the format
    requires; planes 1 and 32 bits per pixel, no palette."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, png in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    return header + entries + b"".join(png for _, png in images)


def build():
    """Every output file name (relative to the output folder) and its bytes."""
    files = {}
    images = []
    for size in SIZES:
        png = encode_png(render(size))
        files[os.path.join("icons", "TREVALO-%d.png" % size)] = png
        images.append((size, png))
    files["TREVALO.ico"] = encode_ico(images)
    return files


def main():
    # The tree's root is two folders above this file (tools/buildtime/).
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(root, "payload"), help="output folder")
    parser.add_argument("--check", action="store_true",
                        help="compare with the files in the output folder instead of writing")
    args = parser.parse_args()

    files = build()
    if args.check:
        stale = []
        for name, data in sorted(files.items()):
            path = os.path.join(args.out, name)
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                stale.append(path)
        for path in stale:
            print("differs from a fresh run: %s" % path, file=sys.stderr)
        if stale:
            print("regenerate with: python3 tools/buildtime/make_icons.py", file=sys.stderr)
            return 1
        print("all %d files match" % len(files))
        return 0

    for name, data in sorted(files.items()):
        path = os.path.join(args.out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        # Write beside the target and rename, so an interrupted run leaves
        # either the old file or the new one.
        fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path))
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
        print("%s (%d bytes)" % (path, len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
