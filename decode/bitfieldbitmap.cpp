// SPDX-License-Identifier: MIT
#include "decode/bitfieldbitmap.h"

#include <QIODevice>
#include <QImage>
#include <algorithm>
#include <array>
#include <bit>
#include <vector>

namespace {

constexpr std::uint32_t kFileHeader = 14;
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kInfoHeaderV4 = 108;
constexpr std::uint32_t kInfoHeaderV5 = 124;
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitFields = 3;
// Pixels decoded a read when a row is taken from the file again.
constexpr std::int32_t kPixelsPerRead = 16384;

std::uint32_t Le32(const QByteArray& b, int at)
{
    return std::uint32_t(quint8(b[at])) | std::uint32_t(quint8(b[at + 1])) << 8
        | std::uint32_t(quint8(b[at + 2])) << 16 | std::uint32_t(quint8(b[at + 3])) << 24;
}

int Le16(const QByteArray& b, int at) { return quint8(b[at]) | quint8(b[at + 1]) << 8; }

int ShiftOf(std::uint32_t mask) { return mask ? std::countr_zero(mask) : 0; }
int WidthOf(std::uint32_t mask) { return std::popcount(mask); }

// One run of set bits (or none): the only masks whose values Qt's reader scales by a power of two.
bool OneRun(std::uint32_t mask)
{
    const std::uint32_t value = mask >> ShiftOf(mask);
    return (value & (value + 1)) == 0;
}

// The 8-bit channel for each 8-bit value Qt's reader gives an n-bit one (v << (8 - n)).
std::array<std::uint8_t, 256> WideningTable(int bits)
{
    std::array<std::uint8_t, 256> table {};
    for (unsigned c = 0; c < 256; ++c)
        table[c] = bits >= 1 && bits < 8 ? WidenChannel(c >> (8 - bits), bits) : std::uint8_t(c);
    return table;
}

// Every pixel of the image from Qt's values: only channels of 1 to 7 bits change.
void WidenInPlace(const BitFieldLayout& layout, QImage& image)
{
    const auto red = WideningTable(WidthOf(layout.masks[0]));
    const auto green = WideningTable(WidthOf(layout.masks[1]));
    const auto blue = WideningTable(WidthOf(layout.masks[2]));
    const auto alpha = WideningTable(WidthOf(layout.masks[3]));
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(red[std::size_t(qRed(p))], green[std::size_t(qGreen(p))],
                blue[std::size_t(qBlue(p))], alpha[std::size_t(qAlpha(p))]);
        }
    }
}

// One stored pixel as Qt's reader would give it with true colours.
QRgb DecodeWord(const BitFieldLayout& layout, std::uint32_t word)
{
    auto channel = [word](std::uint32_t mask) {
        return WidenChannel((word & mask) >> ShiftOf(mask), WidthOf(mask));
    };
    return qRgba(channel(layout.masks[0]), channel(layout.masks[1]), channel(layout.masks[2]),
        layout.masks[3] ? channel(layout.masks[3]) : 255);
}

// Every row again from the file's bytes, straight into the image's rows, when the device can seek
// and holds them all where the file header says; false otherwise (the image untouched when that
// check fails, the rows up to a read that failed decoded).
bool DecodeFromBytes(
    const BitFieldLayout& layout, QIODevice& device, std::int64_t start, QImage& image)
{
    const int bytesPerPixel = layout.bitsPerPixel / 8;
    const std::int64_t stride = (std::int64_t(layout.width) * layout.bitsPerPixel + 31) / 32 * 4;
    const std::int64_t first = start + layout.dataOffset;
    // Qt's reader takes the pixels from the offset only when it lies past the headers and masks.
    if (device.isSequential() || layout.dataOffset < layout.headersEnd
        || first + stride * layout.rows > device.size())
        return false;
    const std::int64_t at = device.pos();
    std::vector<char> bytes(std::size_t(std::min(layout.width, kPixelsPerRead) * bytesPerPixel));
    bool ok = true;
    for (std::int32_t stored = 0; ok && stored < layout.rows; ++stored) {
        auto* out = reinterpret_cast<QRgb*>(
            image.scanLine(layout.bottomUp ? layout.rows - 1 - stored : stored));
        ok = device.seek(first + stride * stored);
        for (std::int32_t x = 0; ok && x < layout.width;) {
            const std::int32_t count = std::min(layout.width - x, kPixelsPerRead);
            const qint64 size = qint64(count) * bytesPerPixel;
            ok = device.read(bytes.data(), size) == size;
            const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
            for (std::int32_t i = 0; ok && i < count; ++i, b += bytesPerPixel) {
                std::uint32_t word = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8;
                if (bytesPerPixel == 4)
                    word |= std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
                out[x + i] = DecodeWord(layout, word);
            }
            x += count;
        }
    }
    device.seek(at);
    return ok;
}

} // namespace

std::optional<BitFieldLayout> BitFieldLayoutOf(const QByteArray& start)
{
    // A 1 × 1 16-bit file of the 40-byte header ends before the masks of a longer one would.
    if (start.size() < int(kFileHeader + kInfoHeader) || !start.startsWith("BM"))
        return std::nullopt;
    const std::uint32_t infoSize = Le32(start, 14);
    const auto width = std::int32_t(Le32(start, 18));
    const auto height = std::int32_t(Le32(start, 22));
    const int bits = Le16(start, 28);
    const std::uint32_t compression = Le32(start, 30);
    if ((infoSize != kInfoHeader && infoSize != kInfoHeaderV4 && infoSize != kInfoHeaderV5)
        || Le16(start, 26) != 1 || width <= 0 || height == 0 || height == INT32_MIN)
        return std::nullopt;

    BitFieldLayout layout;
    layout.bitsPerPixel = bits;
    layout.dataOffset = Le32(start, 10);
    layout.headersEnd = kFileHeader + infoSize;
    layout.width = width;
    layout.bottomUp = height > 0;
    layout.rows = layout.bottomUp ? height : -height;
    constexpr int kMasks = int(kFileHeader + kInfoHeader);
    if (bits == 16 && compression == kRgb) {
        // A 16-bit BI_RGB file is 5-5-5 whatever masks a V4/V5 header holds.
        layout.masks[0] = 0x7C00;
        layout.masks[1] = 0x03E0;
        layout.masks[2] = 0x001F;
    } else if ((bits == 16 || bits == 32) && compression == kBitFields
        && start.size() >= kBitFieldPeek) {
        for (int i = 0; i < 3; ++i)
            layout.masks[i] = Le32(start, kMasks + 4 * i);
        if (infoSize == kInfoHeader)
            layout.headersEnd += 12;
        else
            layout.masks[3] = Le32(start, kMasks + 12);
    } else {
        return std::nullopt;
    }
    bool widening = false;
    for (const std::uint32_t mask : layout.masks) {
        if (!OneRun(mask))
            return std::nullopt;
        widening = widening || (mask && WidthOf(mask) != 8);
    }
    if (!widening)
        return std::nullopt;
    return layout;
}

void WidenBitFields(
    const BitFieldLayout& layout, QIODevice& device, std::int64_t start, QImage& image)
{
    const QImage::Format format = layout.masks[3] ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (image.format() != format || image.width() != layout.width || image.height() != layout.rows)
        return;
    const bool wide = std::any_of(std::begin(layout.masks), std::end(layout.masks),
        [](std::uint32_t mask) { return WidthOf(mask) > 8; });
    if (wide && DecodeFromBytes(layout, device, start, image))
        return;
    // Also after a read that failed half-way (a file that shrank since its size was checked): the
    // pixels decoded from the bytes stay as they are, as a widened value's top bits are the value.
    WidenInPlace(layout, image);
}
