#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Helpers of make-screenshot.sh, standard library only.

    screenshot.py sample OUT.png           the sample picture, the same bytes on every run
    screenshot.py crop IN.xwd OUT.png X Y W H
                                           the rectangle of an xwd screen dump as a PNG
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources",
                                "tools"))
import make_resources as art  # noqa: E402  (the artwork's shapes, glyphs and PNG writer)

NIGHT = (28, 36, 72)  # the background: the top-left pixel


def sample(path):
    """240 x 160: a few bold shapes and ラクネ on a dark background, no outline of their own (the
    program draws it; with its default white edge colour it shows on the dark ground)."""
    size = (240, 160)
    c = art.Canvas(*size)
    big = art.motif(64)
    for y in range(64):
        for x in range(64):
            if big.px[y][x] is not None and big.px[y][x] != art.INK:
                c.px[14 + y][12 + x] = big.px[y][x]
    c.stamp(art.disc_mask(40, 20, 20, 17), 176, 18, art.bands(art.TEAL_LIGHT, art.TEAL,
                                                               art.TEAL_DARK), outline=None)
    c.stamp(art.rect_mask(60, 6, 20, 54, 36), 100, 6, art.solid(art.ORANGE), outline=None)
    x = 30
    for name in ("ra", "ku", "ne"):
        glyph = art.mask_from_text(art.GLYPHS[name])
        scaled = [[glyph[yy // 3][xx // 3] for xx in range(3 * len(glyph[0]))]
                  for yy in range(3 * len(glyph))]
        c.stamp(scaled, x, 92, art.bands(art.ORANGE_LIGHT, art.ORANGE, art.ORANGE_DARK),
                outline=None)
        x += 3 * len(art.GLYPHS[name][0]) + 12
    # A few single pixels and a diagonal pair: corner removal at work.
    for px, py in ((206, 80), (214, 80), (222, 88), (223, 89)):
        c.px[py][px] = art.TEAL_LIGHT
    art.write_png(path, c.flat(NIGHT))


def crop(xwd, path, left, top, width, height):
    """A ZPixmap TrueColor dump of 24 or 32 bits per pixel, as xwd writes one of the root."""
    with open(xwd, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, pixmap_format, _depth, dump_width, dump_height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise SystemExit("unexpected xwd dump (format %d, %d bpp)" % (pixmap_format,
                                                                       bits_per_pixel))
    pixels = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return ((value & mask) >> shift) * 255 // (mask >> shift)

    left, top = max(0, left), max(0, top)
    width, height = min(width, dump_width - left), min(height, dump_height - top)
    out = art.Canvas(width, height)
    for y in range(height):
        row = pixels + (top + y) * bytes_per_line
        for x in range(width):
            at = row + (left + x) * step
            v = int.from_bytes(data[at:at + step], order)
            out.px[y][x] = (channel(v, red_mask), channel(v, green_mask), channel(v, blue_mask))
    art.write_png(path, out)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "sample":
        sample(sys.argv[2])
    elif len(sys.argv) == 8 and sys.argv[1] == "crop":
        crop(sys.argv[2], sys.argv[3], *map(int, sys.argv[4:]))
    else:
        raise SystemExit(__doc__)
