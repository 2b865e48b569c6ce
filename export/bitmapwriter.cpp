// SPDX-License-Identifier: MIT
#include "export/bitmapwriter.h"

#include "export/outputfile.h"

#include <algorithm>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

[[noreturn]] void Overflow()
{
    throw OutputFailure(OutputFailure::Kind::Overflow, "picture too large for a BMP file", 0);
}

std::int32_t Mul(std::int32_t a, std::int32_t b)
{
    std::int32_t r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        Overflow();
    return r;
}

std::int32_t Add(std::int32_t a, std::int32_t b)
{
    std::int32_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        Overflow();
    return r;
}

void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void Put32(std::uint8_t* p, std::int32_t value)
{
    const auto v = std::uint32_t(value);
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// One row of pixels as the file stores them: blue, green, red, three bytes a pixel.
void PackRowPlain(const ColorValue* src, std::int32_t width, std::uint8_t* out)
{
    for (std::int32_t x = 0; x < width; ++x) {
        const ColorValue c = src[x];
        out[0] = BlueOf(c);
        out[1] = GreenOf(c);
        out[2] = RedOf(c);
        out += 3;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step, reordered by one byte shuffle. Each step stores 16 bytes of which the last
// 4 fall on the next two pixels, which the following step or the plain tail then writes; so the
// vector steps stop two pixels before the end and nothing past the row's pixels is touched.
__attribute__((target("ssse3"))) void PackRowSsse3(
    const ColorValue* src, std::int32_t width, std::uint8_t* out)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::int32_t x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, order));
        out += 12;
    }
    PackRowPlain(src + x, width - x, out);
}
#endif

using PackRow = void (*)(const ColorValue*, std::int32_t, std::uint8_t*);

PackRow PickPackRow()
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("ssse3"))
        return PackRowSsse3;
#endif
    return PackRowPlain;
}

} // namespace

std::int32_t RowPadding(std::int32_t width)
{
    const std::int32_t t = Mul(3, width);
    const std::int32_t r = 4 - t % 4;
    return r == 4 ? 0 : r;
}

std::size_t BitmapRowBytes(std::int32_t width)
{
    return std::size_t(3) * std::size_t(width) + std::size_t(RowPadding(width));
}

void PackBitmapRow(const ColorValue* row, std::int32_t width, std::uint8_t* out)
{
    static const PackRow packRow = PickPackRow();
    packRow(row, width, out);
}

std::array<std::uint8_t, kPixelDataOffset> BitmapHeaders(std::int32_t width, std::int32_t height)
{
    if (width < 1 || height < 1)
        throw OutputFailure(OutputFailure::Kind::Empty,
            "a " + std::to_string(width) + " × " + std::to_string(height)
                + " picture has no pixels to store",
            0);
    const std::int32_t pad = RowPadding(width);
    const std::int32_t rowBytes = Add(Mul(3, width), pad);
    const std::int32_t fileSize = Add(kPixelDataOffset, Mul(height, rowBytes));

    std::array<std::uint8_t, kPixelDataOffset> h {};
    std::uint8_t* f = h.data();
    Put16(f + 0, 0x4D42); // "BM"
    Put32(f + 2, fileSize);
    Put16(f + 6, 0);
    Put16(f + 8, 0);
    Put32(f + 10, kPixelDataOffset);

    std::uint8_t* i = h.data() + kFileHeaderSize;
    Put32(i + 0, kInfoHeaderSize);
    Put32(i + 4, width);
    Put32(i + 8, height); // positive: rows stored bottom-up
    Put16(i + 12, 1); // planes
    Put16(i + 14, 24); // bits per pixel
    Put32(i + 16, 0); // BI_RGB
    Put32(i + 20, 0); // biSizeImage, allowed to be 0 for BI_RGB
    Put32(i + 24, kPixelsPerMetre);
    Put32(i + 28, kPixelsPerMetre);
    Put32(i + 32, 0);
    Put32(i + 36, 0);
    return h;
}

void WriteBitmap(ConstPixelView grid, const ByteSink& sink)
{
    const std::int32_t width = grid.width();
    const std::int32_t height = grid.height();
    const auto headers = BitmapHeaders(width, height);
    sink(headers.data(), headers.size());

    const std::size_t rowBytes = BitmapRowBytes(width);
    // Rows are gathered into a buffer of about a megabyte, no more than the picture's rows, and
    // written in large pieces.
    const std::size_t rowsPerChunk = std::clamp<std::size_t>(
        (std::size_t(1) << 20) / rowBytes, 1, std::size_t(std::max(height, 1)));
    std::vector<std::uint8_t> chunk(rowsPerChunk * rowBytes, 0);
    std::size_t filled = 0;
    static const PackRow packRow = PickPackRow();
    for (std::int32_t y = height - 1; y >= 0; --y) {
        packRow(grid.row(y), width, chunk.data() + filled);
        // The padding bytes of the chunk stay zero from its allocation.
        filled += rowBytes;
        if (filled == chunk.size() || y == 0) {
            sink(chunk.data(), filled);
            filled = 0;
        }
    }
}

void WriteBitmap(ConstPixelView grid, int fd)
{
    WriteBitmap(grid, [fd](const std::uint8_t* data, std::size_t size) {
        if (const int e = WriteFully(fd, data, size))
            throw OutputFailure(OutputFailure::Kind::Write, e);
    });
}

void WriteBitmap(ConstPixelView grid, OutputFile& out)
{
    try {
        WriteBitmap(
            grid, [&out](const std::uint8_t* data, std::size_t size) { out.write(data, size); });
    } catch (const OutputFailure& e) {
        if (!e.name().empty())
            throw;
        throw OutputFailure(e, out.name());
    }
}

void SaveBitmap(ConstPixelView grid, const std::string& path)
{
    // The size checks before anything touches the disk.
    try {
        BitmapHeaders(grid.width(), grid.height());
    } catch (const OutputFailure& e) {
        throw OutputFailure(e, path);
    }
    OutputFile out(path);
    WriteBitmap(grid, out);
    out.commit();
}
