#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Writes the small bit-field BMPs in this folder (16-bit 555 and 565, other mask widths, V4 and V5
# headers, bottom-up and top-down, odd widths) and, beside each, an independent decode of it made
# by Debian's ImageMagick as a 16-bit PAM (tests/support/bitfieldfixtures.h says how the tests
# use it: ImageMagick's own 8-bit output widens some channel widths otherwise than the program).
# Run it from anywhere after `apt-get install imagemagick`:
#   tests/bitfieldbitmaps/make-fixtures.py
# It uses /usr/bin/convert by its full path (another `convert` may come first on PATH). The test
# itself needs neither this script nor ImageMagick; rerun it only to change the fixtures.
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert"


def width_of(mask):
    return bin(mask).count("1")


def shift_of(mask):
    return (mask & -mask).bit_length() - 1 if mask else 0


def pixel_values(count, masks, seed):
    """Channel values for `count` pixels: each channel runs through a permutation of all of its
    values (so any run of 2^n pixels holds every n-bit value), each with its own start."""
    pixels = []
    for i in range(count):
        channels = []
        for c, mask in enumerate(masks):
            n = width_of(mask)
            if n == 0:
                channels.append(0)
                continue
            # An odd step visits every value once in 2^n steps.
            step = 2 * (seed + 3 * c) + 1
            channels.append((i * step + 7 * c + seed) % (1 << n))
        pixels.append(channels)
    return pixels


def bmp(width, height, bits, compression, info_size, masks, stored_masks, seed, spare_bits=0):
    """The file's bytes. `masks` (red, green, blue, alpha) say how the pixels are packed;
    `stored_masks` are written into the header (None: none). `spare_bits` is set in every
    third pixel, outside all masks, where a reader must not look."""
    rows = abs(height)
    stride = (width * bits + 31) // 32 * 4
    pixels = pixel_values(width * rows, masks, seed)
    data = bytearray()
    for y in range(rows):
        row = bytearray()
        for x in range(width):
            i = y * width + x
            word = 0
            for value, mask in zip(pixels[i], masks):
                word |= value << shift_of(mask)
            if i % 3 == 0:
                word |= spare_bits
            row += word.to_bytes(bits // 8, "little")
        # Padding that is not zero: a reader must skip it, not decode it.
        while len(row) < stride:
            row.append(0xA5)
        data += row
    mask_bytes = b""
    if stored_masks is not None:
        mask_bytes = struct.pack("<" + "I" * len(stored_masks), *stored_masks)
    info = struct.pack("<IiiHHIIiiII", info_size, width, height, 1, bits, compression,
                       len(data), 2835, 2835, 0, 0)
    if info_size > 40:
        # V4/V5: the masks belong to the header itself, then colour space fields.
        info += mask_bytes
        info += struct.pack("<I", 0x73524742)  # 'sRGB'
        info += bytes(info_size - len(info))
        extra = b""
    else:
        extra = mask_bytes
    offset = 14 + len(info) + len(extra)
    header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    return header + info + extra + bytes(data)


BI_RGB, BI_BITFIELDS = 0, 3
M555 = (0x7C00, 0x03E0, 0x001F, 0)
M565 = (0xF800, 0x07E0, 0x001F, 0)
# name: width, height (negative: top-down), bits, compression, header size, packing, header masks
FIXTURES = {
    "rgb555-bottomup": (7, 5, 16, BI_RGB, 40, M555, None, 0x8000),
    "rgb555-topdown": (3, -11, 16, BI_RGB, 40, M555, None, 0x8000),
    "bitfields565-bottomup": (9, 8, 16, BI_BITFIELDS, 40, M565, M565[:3], 0),
    "bitfields565-topdown": (13, -5, 16, BI_BITFIELDS, 40, M565, M565[:3], 0),
    "bitfields555": (5, 7, 16, BI_BITFIELDS, 40, M555, M555[:3], 0x8000),
    "bitfields-7-3-1": (13, 10, 16, BI_BITFIELDS, 40, (0xFE00, 0x01C0, 0x0020, 0),
                        (0xFE00, 0x01C0, 0x0020), 0x001F),
    "v4-bitfields4444": (5, 4, 16, BI_BITFIELDS, 108, (0x0F00, 0x00F0, 0x000F, 0xF000),
                         (0x0F00, 0x00F0, 0x000F, 0xF000), 0),
    "v5-bitfields565-topdown": (11, -6, 16, BI_BITFIELDS, 124, M565, M565, 0),
    "v5-bitfields101010": (5, 3, 32, BI_BITFIELDS, 124,
                           (0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000),
                           (0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000), 0),
    "v4-bitfields101010-opaque": (7, -3, 32, BI_BITFIELDS, 108,
                                  (0x000003FF, 0x000FFC00, 0x3FF00000, 0),
                                  (0x000003FF, 0x000FFC00, 0x3FF00000, 0), 0xC0000000),
}

# Every 5-bit and every 6-bit value is in some fixture's pixels.
seen = {5: set(), 6: set()}
for seed, (name, f) in enumerate(sorted(FIXTURES.items())):
    width, height, bits, compression, info_size, masks, stored, spare = f
    for channels in pixel_values(width * abs(height), masks, seed + 1):
        for value, mask in zip(channels, masks):
            if width_of(mask) in seen:
                seen[width_of(mask)].add(value)
assert all(len(values) == 1 << n for n, values in seen.items()), "a 5- or 6-bit value is missing"

for seed, (name, f) in enumerate(sorted(FIXTURES.items())):
    width, height, bits, compression, info_size, masks, stored, spare = f
    path = os.path.join(HERE, name + ".bmp")
    with open(path, "wb") as out:
        out.write(bmp(width, height, bits, compression, info_size, masks, stored, seed + 1, spare))
    subprocess.run([CONVERT, path, "-depth", "16", os.path.join(HERE, name + ".pam")], check=True)
