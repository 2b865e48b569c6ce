#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Helpers of make-pictures.sh, standard library only.

    pictures.py sources DIR          the source pictures the README's commands outline, into DIR:
                                     dots.png, sprite.png, hop.gif (8 frames), sticker.png
    pictures.py shapes DIR OUT.png   square.png | diamond.png | round.png of DIR, labelled
    pictures.py shade DIR OUT.png    sprite.png | black.png | shade.png of DIR, labelled
    pictures.py frames DIR OUT.png   the frames of DIR/sheet.png, apart
    pictures.py cutpath DIR OUT.png  the sticker on the regions and cut lines that rsvg-convert
                                     drew of exact.svg and smooth.svg (DIR/*-fill.png, *-line.png)

Every source is drawn here, the same bytes on every run; the outputs of rakune-cli and
rsvg-convert are read back as PNG. Pixel art is enlarged by whole factors, nearest neighbour, so
that each pixel of the outline shows.
"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources",
                                "tools"))
import make_resources as art  # noqa: E402  (the artwork's canvas, colours and PNG writer)

CREAM = (244, 238, 222)  # the sources' background: their top-left pixel
PAPER = (255, 255, 255)  # what the pictures are laid out on
LABEL = (60, 60, 70)
GAP = 16  # between the panels of a picture, in its own pixels

# --- labels ------------------------------------------------------------------------------------

# Five columns; seven rows down to the base line, two more for descenders.
FONT = {
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "b": ["#....", "#....", "####.", "#...#", "#...#", "#...#", "####."],
    "c": [".....", ".....", ".####", "#....", "#....", "#....", ".####"],
    "d": ["....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "f": ["..##.", ".#...", "####.", ".#...", ".#...", ".#...", ".#..."],
    "g": [".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", ".###."],
    "h": ["#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#"],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "m": [".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#...#"],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "p": [".....", ".....", "####.", "#...#", "#...#", "#...#", "####.", "#....", "#...."],
    "q": [".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", "....#"],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    "t": [".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##."],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "x": [".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"],
    "-": [".....", ".....", ".....", ".....", "####.", ".....", "....."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}
LABEL_SCALE = 2
LABEL_HEIGHT = 9 * LABEL_SCALE


def text_width(text):
    return (6 * len(text) - 1) * LABEL_SCALE


def draw_text(c, text, left, top, colour=LABEL):
    for i, ch in enumerate(text):
        for y, row in enumerate(FONT[ch]):
            for x, on in enumerate(row):
                if on == "#":
                    for dy in range(LABEL_SCALE):
                        for dx in range(LABEL_SCALE):
                            c.px[top + y * LABEL_SCALE + dy][left + (6 * i + x) * LABEL_SCALE
                                                            + dx] = colour


# --- pictures as rows of RGBA ------------------------------------------------------------------


def read_png(path):
    """The pixels of an 8-bit, non-interlaced PNG (grey, RGB, palette, with or without alpha) as
    rows of (r, g, b, a); what rakune-cli and rsvg-convert write."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("%s: not a PNG file" % path)
    at, idat, palette, trns = 8, bytearray(), [], b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype, _c, _f, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(ctype)
    if depth != 8 or interlace or channels is None:
        raise SystemExit("%s: PNG of depth %d, colour type %d, interlace %d is not read here"
                         % (path, depth, ctype, interlace))
    raw = zlib.decompress(bytes(idat))
    stride = width * channels
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prior[i]
            c = prior[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prior = line
        row = []
        for x in range(width):
            v = line[x * channels:(x + 1) * channels]
            if ctype == 0:
                row.append((v[0], v[0], v[0], 255))
            elif ctype == 2:
                row.append((v[0], v[1], v[2], 255))
            elif ctype == 3:
                row.append((*palette[v[0]], trns[v[0]] if v[0] < len(trns) else 255))
            elif ctype == 4:
                row.append((v[0], v[0], v[0], v[1]))
            else:
                row.append(tuple(v))
        rows.append(row)
    return rows


def over(c, rows, left, top, scale=1):
    """Draws RGBA rows onto canvas c at (left, top), each pixel a scale x scale block."""
    for y, row in enumerate(rows):
        for x, (r, g, b, a) in enumerate(row):
            if a == 0:
                continue
            for dy in range(scale):
                line = c.px[top + y * scale + dy]
                for dx in range(scale):
                    at = left + x * scale + dx
                    if a == 255:
                        line[at] = (r, g, b)
                    else:
                        d = line[at]
                        line[at] = tuple((s * a + t * (255 - a) + 127) // 255
                                         for s, t in zip((r, g, b), d))


def rgba(canvas):
    return [[(0, 0, 0, 0) if p is None else (*p, 255) for p in row] for row in canvas.px]


def panels(pictures, labels, scale):
    """The pictures side by side, enlarged by scale, each with its label centred beneath."""
    width = sum(len(p[0]) * scale for p in pictures) + GAP * (len(pictures) + 1)
    height = max(len(p) * scale for p in pictures) + 3 * GAP // 2 + LABEL_HEIGHT + GAP
    c = art.Canvas(width, height).flat(PAPER)
    x = GAP
    for picture, label in zip(pictures, labels):
        w = len(picture[0]) * scale
        over(c, picture, x, GAP, scale)
        draw_text(c, label, x + (w - text_width(label)) // 2, height - GAP - LABEL_HEIGHT)
        x += w + GAP
    return c


# --- the sources -------------------------------------------------------------------------------

RED = (214, 48, 56)
RED_DARK = (160, 28, 44)
SKIN = (250, 226, 190)
STEM = (232, 208, 170)
GREEN_LIGHT = (150, 226, 110)
GREEN = (70, 180, 80)
GREEN_DARK = (36, 128, 70)
EYE = (40, 40, 56)

SPRITE_COLOURS = {
    "R": RED, "r": RED_DARK, "w": art.WHITE, "s": STEM, "k": SKIN, "G": GREEN_LIGHT, "g": GREEN,
    "d": GREEN_DARK, "e": EYE, "o": art.ORANGE, "O": art.ORANGE_DARK, "y": art.ORANGE_LIGHT,
}

MUSHROOM = [
    ".....RRRRRR.....",
    "...RRwwRRRRRR...",
    "..RRwwwwRRRwwR..",
    ".RRRwwwwRRRwwwR.",
    ".RRRRwwRRRRRwwR.",
    "RRwwRRRRRRRRRRRR",
    "RwwwwRRRRwwwRRRr",
    "RRwwRRRRRwwwRRrr",
    ".rrrrrrrrrrrrrr.",
    "....kkkkkkkk....",
    "....kkekkekk....",
    "....kkekkekk....",
    "....kkkkkkkk....",
    ".....ssssss.....",
]

SLIME = [
    ".....GGGG.....",
    "...GGGGggGG...",
    "..GGGggggggg..",
    ".GGgggggggggg.",
    ".Ggggeggggegg.",
    "Gggggeggggeggd",
    "ggggggggggggdd",
    "gggggggggggddd",
    ".ddddddddddd..",
]

SQUASHED = [
    "....GGGGGG....",
    "..GGGggggggg..",
    ".GGggeggggegg.",
    "Gggggeggggeggd",
    "ggggggggggggdd",
    ".ddddddddddd..",
]


def paint(c, art_rows, left, top):
    for y, row in enumerate(art_rows):
        for x, ch in enumerate(row):
            if ch != ".":
                c.px[top + y][left + x] = SPRITE_COLOURS[ch]


def dots():
    """34 x 16: one pixel and a small block, whose corners the three shapes grow apart."""
    c = art.Canvas(34, 16)
    c.px[8][6] = art.TEAL
    c.stamp(art.rect_mask(34, 20, 5, 28, 11), 0, 0, art.bands(art.ORANGE_LIGHT, art.ORANGE,
                                                              art.ORANGE_DARK), outline=None)
    return c.flat(CREAM)


def sprite():
    """36 x 20: a mushroom and a slime, each in a few colours, which a shaded outline follows."""
    c = art.Canvas(36, 20)
    paint(c, MUSHROOM, 2, 3)
    paint(c, SLIME, 20, 8)
    return c.flat(CREAM)


HOP = [0, 3, 5, 6, 6, 5, 3, 0]  # the slime's height above the ground, frame by frame
FRAME = (32, 24)


def hop_frames():
    frames = []
    for i, up in enumerate(HOP):
        c = art.Canvas(*FRAME)
        shape = SQUASHED if i in (0, 7) else SLIME
        paint(c, shape, 1 + 2 * i, FRAME[1] - 3 - len(shape) - up)
        frames.append(c.flat(CREAM))
    return frames


def write_gif(path, frames, delay=10):
    """An animated GIF of canvases of one size: a global colour map of 256 entries, frames of the
    whole screen, looped forever. Each run of 254 codes starts with a clear code, so the codes
    stay 9 bits wide and no string table is needed: larger than LZW could make it, and simple."""
    colours = []
    for f in frames:
        for row in f.px:
            for p in row:
                if p not in colours:
                    colours.append(p)
    if len(colours) > 256:
        raise SystemExit("too many colours for one colour map")
    index = {p: i for i, p in enumerate(colours)}
    table = b"".join(bytes(p) for p in colours) + bytes(3 * (256 - len(colours)))
    w, h = len(frames[0].px[0]), len(frames[0].px)
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0) + table)
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for f in frames:
        out += b"\x21\xf9\x04" + struct.pack("<BHBB", 1 << 2, delay, 0, 0)
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        codes = []
        pixels = [index[p] for row in f.px for p in row]
        for at in range(0, len(pixels), 254):
            codes.append(256)
            codes += pixels[at:at + 254]
        codes.append(257)
        bits, nbits, packed = 0, 0, bytearray()
        for code in codes:
            bits |= code << nbits
            nbits += 9
            while nbits >= 8:
                packed.append(bits & 255)
                bits >>= 8
                nbits -= 8
        if nbits:
            packed.append(bits)
        out.append(8)
        for at in range(0, len(packed), 255):
            block = packed[at:at + 255]
            out += bytes((len(block),)) + block
        out.append(0)
    out.append(0x3B)
    with open(path, "wb") as f:
        f.write(out)


def sticker():
    """40 x 34 with a transparent ground: a cat's head and a heart a few pixels off it, which a
    round cut joins."""
    c = art.Canvas(40, 34)
    fill = art.bands(art.ORANGE_LIGHT, art.ORANGE, art.ORANGE_DARK)
    head = art.disc_mask(40, 14, 19, 12)
    for y in range(40):
        for x in range(40):
            # the ears: two triangles, their tips at (5.5, 2) and (22.5, 2)
            ears = 2 <= y < 14 and min(abs(x - 5), abs(x - 22)) <= (y - 2) * 0.5
            if y < 34 and (head[y][x] or ears):
                c.px[y][x] = fill(x, y, 34)
    for x, y in ((9, 17), (10, 17), (9, 18), (10, 18), (18, 17), (19, 17), (18, 18), (19, 18)):
        c.px[y][x] = EYE
    for x, y in ((13, 22), (14, 22), (15, 22), (14, 23)):
        c.px[y][x] = RED_DARK
    heart = [".rr.rr.", "rRRrRRr", "rRRRRRr", ".rRRRr.", "..rRr..", "...r..."]
    for y, row in enumerate(heart):
        for x, ch in enumerate(row):
            if ch != ".":
                c.px[4 + y][31 + x] = RED if ch == "R" else RED_DARK
    return c


def sources(folder):
    art.write_png(os.path.join(folder, "dots.png"), dots())
    art.write_png(os.path.join(folder, "sprite.png"), sprite())
    write_gif(os.path.join(folder, "hop.gif"), hop_frames())
    art.write_png(os.path.join(folder, "sticker.png"), sticker())


# --- the pictures ------------------------------------------------------------------------------


def shapes(folder, out):
    names = ("square", "diamond", "round")
    pictures = [read_png(os.path.join(folder, name + ".png")) for name in names]
    art.write_png(out, panels(pictures, names, 5))


def shade(folder, out):
    pictures = [read_png(os.path.join(folder, name + ".png"))
                for name in ("sprite", "black", "shade")]
    art.write_png(out, panels(pictures, ("source", "black", "shade"), 6))


def frames(folder, out):
    sheet = read_png(os.path.join(folder, "sheet.png"))
    w, h = FRAME
    cells = [[row[x * w:(x + 1) * w] for row in sheet[y * h:(y + 1) * h]]
             for y in range(len(sheet) // h) for x in range(len(sheet[0]) // w)]
    scale, columns = 4, 4
    rows = (len(cells) + columns - 1) // columns
    c = art.Canvas(GAP + columns * (w * scale + GAP), GAP + rows * (h * scale + GAP)).flat(PAPER)
    for i, cell in enumerate(cells):
        over(c, cell, GAP + (i % columns) * (w * scale + GAP),
             GAP + (i // columns) * (h * scale + GAP), scale)
    art.write_png(out, c)


GROUND = (64, 72, 104)  # under the sticker paper, so that the white region shows
CUT_ZOOM = 6
CUT_MARGIN = 4  # the thickness of the cut, by which --grow enlarges the picture


def cutpath(folder, out):
    art_rows = rgba(sticker())
    pictures = []
    for name in ("exact", "smooth"):
        fill = read_png(os.path.join(folder, name + "-fill.png"))
        line = read_png(os.path.join(folder, name + "-line.png"))
        c = art.Canvas(len(fill[0]), len(fill)).flat(GROUND)
        over(c, fill, 0, 0)
        over(c, art_rows, CUT_MARGIN * CUT_ZOOM, CUT_MARGIN * CUT_ZOOM, CUT_ZOOM)
        over(c, line, 0, 0)
        pictures.append(rgba(c))
    art.write_png(out, panels(pictures, ("exact", "--smooth"), 1))


if __name__ == "__main__":
    commands = {"shapes": shapes, "shade": shade, "frames": frames, "cutpath": cutpath}
    if len(sys.argv) == 3 and sys.argv[1] == "sources":
        sources(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] in commands:
        commands[sys.argv[1]](sys.argv[2], sys.argv[3])
    else:
        raise SystemExit(__doc__)
