// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

class QIODevice;
class QImage;

// True colours for BMPs whose channels are not 8 bits wide: 16-bit files (BI_RGB: 5-5-5) and bit
// fields (BI_BITFIELDS, 16 or 32 bits a pixel, masks after the 40-byte header or in a V4/V5
// header). Qt's reader gives an n-bit channel value v as v << (8 - n): a 5-bit 31 becomes 248,
// not 255, and a channel wider than 8 bits becomes 0. Here every channel is widened to 8 bits by
// repeating its bits from the top (5 bits: 31 → 255, 16 → 132), and of a wider one the top 8 bits
// are taken. The alpha channel of a file with an alpha mask (which Qt decodes to ARGB32) is
// widened the same way; without one the pixels stay opaque.
//
// Use: read the layout from the file's first kBitFieldPeek bytes before Qt's reader runs, and
// hand the decoded image to WidenBitFields after it succeeded.

// Bytes of a file's start that BitFieldLayoutOf reads at most: the file header, the info header to
// the masks of a V4/V5 header, and the masks after a 40-byte one.
constexpr int kBitFieldPeek = 70;

struct BitFieldLayout
{
    int bitsPerPixel = 0; // 16 or 32
    std::uint32_t dataOffset = 0; // the file header's offset of the pixels
    std::uint32_t headersEnd = 0; // where the headers and masks end
    std::int32_t width = 0;
    std::int32_t rows = 0;
    bool bottomUp = true;
    // Red, green, blue, alpha (0: no alpha, the pixels are opaque).
    std::uint32_t masks[4] = {};
};

// The layout of a BMP that Qt decodes with channels of other than 8 bits; nullopt for every other
// file (not a BMP, other depths or compression, an OS/2 header, masks that are not one run of
// bits, or channels of 8 bits alone), whose decode is left as Qt's reader gives it.
std::optional<BitFieldLayout> BitFieldLayoutOf(const QByteArray& start);

// One n-bit channel value as 8 bits: its bits repeated from the top for n below 8, the top 8 bits
// for n above; 0 for n = 0.
constexpr std::uint8_t WidenChannel(std::uint32_t value, int bits)
{
    if (bits <= 0)
        return 0;
    if (bits >= 8)
        return std::uint8_t(value >> (bits - 8));
    std::uint32_t out = value << (8 - bits);
    for (int have = bits; have < 8; have += bits)
        out |= out >> bits;
    return std::uint8_t(out);
}

// Puts the true colours into `image`, the picture Qt's reader decoded from `device` (read from
// position `start`) with `layout`. Channels of up to 8 bits are widened from Qt's own pixels, so
// the rows a cut-short file lacks stay as the reader left them. A channel wider than 8 bits, which
// Qt's reader loses, is decoded from the file's bytes again when the device can seek and holds
// every row; otherwise it stays as Qt gives it. The device is left where the reader left it. An
// image of another size or format than Qt makes of such a file is left alone.
void WidenBitFields(
    const BitFieldLayout& layout, QIODevice& device, std::int64_t start, QImage& image);
