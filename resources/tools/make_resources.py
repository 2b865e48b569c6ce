#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Generates the program's artwork in resources/.

    python3 resources/tools/make_resources.py [OUTPUT_DIR]

Writes logo.bmp, mainwindow.ico, previewwindow.ico, rakune.png (the 256 px desktop icon) and the
smaller desktop icons icons/NxN/rakune.png (OUTPUT_DIR defaults to the resources folder next to
this script). Only the standard library is used and every byte is
written here, so the output is the same on every run and every machine.

The motif is what the program does: bold shapes, each with a one-pixel outline. The outline is
computed by the same rule the program applies: a background pixel that touches a shape pixel
becomes an edge pixel; "rounded" drops the points that touch the shape only diagonally.
"""

import os
import struct
import sys
import zlib

# --- colours ---------------------------------------------------------------------------------

MAGENTA = (255, 0, 255)  # transparent area of the logo image; used for nothing else
INK = (28, 36, 72)  # the one-pixel outline
ORANGE_LIGHT = (255, 196, 92)
ORANGE = (250, 150, 40)
ORANGE_DARK = (226, 104, 24)
TEAL_LIGHT = (120, 214, 214)
TEAL = (40, 166, 176)
TEAL_DARK = (22, 118, 138)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)

# --- shapes as text pictures -----------------------------------------------------------------
# '#' is shape, anything else is background. Rows are top to bottom.

GLYPHS = {
    "ra": [
        "...###########...",
        "...###########...",
        "...###########...",
        ".................",
        ".................",
        ".################",
        ".################",
        ".################",
        ".............####",
        "............####.",
        "...........####..",
        "..........####...",
        ".........####....",
        "........####.....",
        "......#####......",
        "....######.......",
        "..#######........",
        ".######..........",
        ".####............",
    ],
    "ku": [
        ".....####........",
        ".....###.........",
        "....#############",
        "....#############",
        "...####.....####.",
        "...###......###..",
        "..###......####..",
        ".###.......###...",
        "###.......####...",
        "##.......####....",
        "........####.....",
        ".......####......",
        "......####.......",
        ".....####........",
        "....####.........",
        "...####..........",
        ".#####...........",
        "#####............",
        "###..............",
    ],
    "ne": [
        ".......###.......",
        ".......###.......",
        ".......###.......",
        ".###############.",
        ".###############.",
        ".###############.",
        "...........####..",
        "..........####...",
        ".........####....",
        "........####.....",
        "......#######....",
        "....#######.##...",
        "..#####.###..##..",
        "####....###...##.",
        "##......###....##",
        "........###......",
        "........###......",
        "........###......",
        "........###......",
    ],
}

# A small pixel face for the Latin name: five columns, x-height 5, capitals and ascenders 7.
SMALL = {
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "a": [".###.", "....#", ".####", "#...#", ".####"],
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
    "u": ["#...#", "#...#", "#...#", "#..##", ".##.#"],
    "n": ["#.##.", "##..#", "#...#", "#...#", "#...#"],
    "e": [".###.", "#...#", "#####", "#....", ".###."],
}


def mask_from_text(rows):
    return [[c == "#" for c in row] for row in rows]


def disc_mask(size, cx, cy, r):
    return [
        [(x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r for x in range(size)]
        for y in range(size)
    ]


def rect_mask(size, x0, y0, x1, y1):
    return [[x0 <= x < x1 and y0 <= y < y1 for x in range(size)] for y in range(size)]


# --- canvas ----------------------------------------------------------------------------------


class Canvas:
    """A picture of RGB tuples (or None for transparent)."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.px = [[None] * width for _ in range(height)]

    def inside(self, x, y):
        return 0 <= x < self.width and 0 <= y < self.height

    def stamp(self, mask, left, top, fill, outline=INK, rounded=False):
        """Draws a shape with its one-pixel outline; fill(x, y, h) gives the colour of the shape
        pixel at row y of a mask h rows high."""
        h = len(mask)
        w = max(len(r) for r in mask)

        def on(x, y):
            return 0 <= y < h and 0 <= x < len(mask[y]) and mask[y][x]

        near = [(-1, 0), (1, 0), (0, -1), (0, 1)]
        if not rounded:
            near += [(-1, -1), (1, -1), (-1, 1), (1, 1)]
        for y in range(-1, h + 1):
            for x in range(-1, w + 1):
                cx, cy = left + x, top + y
                if not self.inside(cx, cy):
                    continue
                if on(x, y):
                    self.px[cy][cx] = fill(x, y, h)
                elif outline is not None and any(on(x + dx, y + dy) for dx, dy in near):
                    self.px[cy][cx] = outline

    def flat(self, colour):
        for y in range(self.height):
            for x in range(self.width):
                if self.px[y][x] is None:
                    self.px[y][x] = colour
        return self

    def scaled(self, k):
        out = Canvas(self.width * k, self.height * k)
        for y in range(out.height):
            for x in range(out.width):
                out.px[y][x] = self.px[y // k][x // k]
        return out


def bands(light, mid, dark):
    """Shading for a shape: light on top, dark at the bottom."""

    def fill(_x, y, h):
        if y < h * 0.3:
            return light
        if y < h * 0.72:
            return mid
        return dark

    return fill


def solid(colour):
    return lambda _x, _y, _h: colour


# --- the motif -------------------------------------------------------------------------------


def motif(size):
    """The icon: an orange disc behind a teal square, each with its outline."""
    c = Canvas(size, size)
    u = size / 16.0
    c.stamp(disc_mask(size, 6.5 * u, 6.5 * u, 5.6 * u), 0, 0,
            bands(ORANGE_LIGHT, ORANGE, ORANGE_DARK), rounded=True)
    s = int(round(7 * u))
    x0 = size - s - max(1, int(round(1 * u)))
    c.stamp(rect_mask(size, x0, x0, x0 + s, x0 + s), 0, 0, bands(TEAL_LIGHT, TEAL, TEAL_DARK))
    return c


def logo():
    """The logo image, 127 x 25; transparent pixels stay None."""
    c = Canvas(127, 25)
    icon = motif(22)
    for y in range(22):
        for x in range(22):
            if icon.px[y][x] is not None:
                c.px[1 + y][2 + x] = icon.px[y][x]
    x = 28
    for name in ("ra", "ku", "ne"):
        m = mask_from_text(GLYPHS[name])
        c.stamp(m, x, 3, bands(ORANGE_LIGHT, ORANGE, ORANGE_DARK))
        x += len(GLYPHS[name][0]) + 3
    x += 2
    for ch in "Rakune":
        rows = SMALL[ch]
        c.stamp(mask_from_text(rows), x, 22 - len(rows), solid(INK), outline=None)
        x += len(rows[0]) + 1
    return c


# --- file formats ----------------------------------------------------------------------------


def palette_of(pictures, first=()):
    pal = list(first)
    for pic in pictures:
        for row in pic.px:
            for p in row:
                if p is not None and p not in pal:
                    pal.append(p)
    return pal


def bmp_info_header(width, height, bpp, image_size, colours_used):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, 0, image_size, 0, 0,
                       colours_used, 0)


def palette_bytes(pal):
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in pal)


def indexed_rows(rows, pal):
    """8-bit rows, bottom-up, each padded to a multiple of 4 bytes."""
    out = bytearray()
    for row in reversed(rows):
        line = bytes(pal.index(p) for p in row)
        out += line + b"\0" * (-len(line) % 4)
    return bytes(out)


def write_logo_bmp(path, image):
    """8-bit BI_RGB BMP, 127 x 50: the image over its mask."""
    if any(p == MAGENTA for row in image.px for p in row):
        raise SystemExit("logo image uses the transparent colour")
    top = [[MAGENTA if p is None else p for p in row] for row in image.px]
    mask = [[WHITE if p is None else BLACK for p in row] for row in image.px]
    rows = top + mask
    pal = [MAGENTA, BLACK, WHITE] + [p for p in palette_of([image]) if p not in (BLACK, WHITE)]
    pixels = indexed_rows(rows, pal)
    offset = 14 + 40 + 4 * len(pal)
    data = bmp_info_header(image.width, len(rows), 8, len(pixels), len(pal))
    data += palette_bytes(pal) + pixels
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + data)


def write_ico(path, pictures):
    """An icon file with one 256-colour image per picture; transparent pixels go to the AND
    mask (and to palette entry 0, black, in the colour bitmap)."""
    entries = []
    for pic in pictures:
        pal = palette_of([pic], first=[BLACK])
        if len(pal) > 256:
            raise SystemExit("too many colours")
        pal += [BLACK] * (256 - len(pal))
        xor = indexed_rows([[BLACK if p is None else p for p in row] for row in pic.px], pal)
        and_mask = bytearray()
        for row in reversed(pic.px):
            bits = bytearray((pic.width + 7) // 8)
            for x, p in enumerate(row):
                if p is None:
                    bits[x // 8] |= 0x80 >> (x % 8)
            and_mask += bits + b"\0" * (-len(bits) % 4)
        body = bmp_info_header(pic.width, 2 * pic.height, 8, len(xor) + len(and_mask), 0)
        body += palette_bytes(pal) + xor + bytes(and_mask)
        entries.append((pic.width, pic.height, body))
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for w, h, body in entries:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 8, len(body), offset)
        offset += len(body)
    out += b"".join(body for _, _, body in entries)
    with open(path, "wb") as f:
        f.write(out)


def write_png(path, pic):
    """RGBA PNG, no ancillary chunks."""

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = bytearray()
    for row in pic.px:
        raw.append(0)
        for p in row:
            raw += bytes((0, 0, 0, 0)) if p is None else bytes((*p, 255))
    ihdr = struct.pack(">IIBBBBB", pic.width, pic.height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# The desktop icons of the hicolor theme: the motif drawn at the pixel size itself up to 32 px, so
# that the one-pixel outline stays one pixel; larger sizes are that pixel art scaled by whole
# factors (the 256 px icon is rakune.png).
DESKTOP_ICONS = {16: (16, 1), 24: (24, 1), 32: (32, 1), 48: (24, 2), 64: (32, 2), 128: (32, 4)}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(here)
    write_logo_bmp(os.path.join(out, "logo.bmp"), logo())
    write_ico(os.path.join(out, "mainwindow.ico"), [motif(16)])
    write_ico(os.path.join(out, "previewwindow.ico"), [motif(32), motif(16)])
    write_png(os.path.join(out, "rakune.png"), motif(32).scaled(8))
    for size, (drawn, factor) in DESKTOP_ICONS.items():
        folder = os.path.join(out, "icons", "%dx%d" % (size, size))
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, "rakune.png"), motif(drawn).scaled(factor))


if __name__ == "__main__":
    main()
