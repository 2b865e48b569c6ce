// SPDX-License-Identifier: MIT
#include "export/pngwriter.h"

#include "core/rowbands.h"
#include "core/usablethreads.h"
#include "export/outputfailure.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Measured on the benchmark's 8000 x 6000 outline at zlib level 1: rows unfiltered with the
// default strategy 11.4 MB, Sub with the run-length strategy (the usual libraries' quick default)
// 13.3 MB, Up 13.0 MB, a filter chosen for each row 12.8 MB and slower; higher levels gave no
// smaller file. Flat colours repeat along a row and from row to row, which zlib's matches find
// unfiltered.
constexpr int kLevel = 1;
// Rows are compressed in bands of about this many bytes, each on its own (a band's matches do not
// reach into the one before), so that bands can be compressed on several threads and their
// pieces put one after another: each but the last ends on a byte boundary without ending the
// stream, as a sync flush ends it. A quarter of a megabyte a band: 11.40 MB for the benchmark
// outline against 11.41 MB in one piece.
constexpr std::size_t kBandBytes = std::size_t(1) << 18;
// Bands compressed at once, before their pieces are written: each has its rows and its piece in
// buffers of its own, so the writer holds about 4 MB beside the picture whatever its size, and
// the memory a file is admitted with need not count it (cli/outlinejob.cpp).
constexpr int kMostBandsAtOnce = 8;

void Be32(unsigned char* at, std::uint32_t v)
{
    at[0] = static_cast<unsigned char>(v >> 24);
    at[1] = static_cast<unsigned char>(v >> 16);
    at[2] = static_cast<unsigned char>(v >> 8);
    at[3] = static_cast<unsigned char>(v);
}

// One chunk (its length, name, data and CRC) into `out`.
void WriteChunk(OutputFile& out, const char* name, const unsigned char* data, std::size_t size)
{
    unsigned char head[8];
    Be32(head, std::uint32_t(size));
    std::memcpy(head + 4, name, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (size > 0)
        crc = crc32_z(crc, data, size);
    unsigned char tail[4];
    Be32(tail, std::uint32_t(crc));
    out.write(head, sizeof head);
    if (size > 0)
        out.write(data, size);
    out.write(tail, sizeof tail);
}

bool AllOpaque(const std::uint32_t* pixels, std::size_t count)
{
    std::uint32_t all = 0xFF000000u;
    for (std::size_t i = 0; i < count; ++i)
        all &= pixels[i];
    return (all >> 24) == 0xFFu;
}

// How the words of the picture hold their colours.
enum class Layout { Argb, ArgbWithAlpha, Colors };

// The rows [first, end) as PNG scanlines: filter type 0 (none), then R, G, B (and A) bytes.
void Scanlines(const std::uint32_t* pixels, std::size_t width, std::int32_t first, std::int32_t end,
    Layout layout, unsigned char* out)
{
    for (std::int32_t y = first; y < end; ++y) {
        const std::uint32_t* in = pixels + std::size_t(y) * width;
        *out++ = 0;
        if (layout == Layout::Colors) {
            for (std::size_t x = 0; x < width; ++x, out += 3) {
                const std::uint32_t p = in[x];
                out[0] = static_cast<unsigned char>(p);
                out[1] = static_cast<unsigned char>(p >> 8);
                out[2] = static_cast<unsigned char>(p >> 16);
            }
        } else if (layout == Layout::ArgbWithAlpha) {
            for (std::size_t x = 0; x < width; ++x, out += 4) {
                const std::uint32_t p = in[x];
                out[0] = static_cast<unsigned char>(p >> 16);
                out[1] = static_cast<unsigned char>(p >> 8);
                out[2] = static_cast<unsigned char>(p);
                out[3] = static_cast<unsigned char>(p >> 24);
            }
        } else {
            for (std::size_t x = 0; x < width; ++x, out += 3) {
                const std::uint32_t p = in[x];
                out[0] = static_cast<unsigned char>(p >> 16);
                out[1] = static_cast<unsigned char>(p >> 8);
                out[2] = static_cast<unsigned char>(p);
            }
        }
    }
}

// One band's buffers: its scanlines, and its compressed piece of the raw deflate stream with the
// Adler-32 of the scanlines.
struct Slot
{
    std::vector<unsigned char> raw;
    std::vector<unsigned char> piece;
    std::size_t pieceSize = 0;
    uLong adler = 0;
    std::size_t rawSize = 0;
    bool failed = false;
};

void Compress(const std::uint32_t* pixels, std::size_t width, std::int32_t first, std::int32_t end,
    Layout layout, bool last, Slot& slot) noexcept
{
    const std::size_t stride = 1 + width * (layout == Layout::ArgbWithAlpha ? 4 : 3);
    const std::size_t size = stride * std::size_t(end - first);
    Scanlines(pixels, width, first, end, layout, slot.raw.data());
    slot.rawSize = size;
    slot.adler = adler32_z(adler32(0, nullptr, 0), slot.raw.data(), size);
    z_stream z {};
    // Raw deflate: the stream's header and checksum are written around the pieces.
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        slot.failed = true;
        return;
    }
    z.next_in = slot.raw.data();
    z.avail_in = uInt(size);
    z.next_out = slot.piece.data();
    z.avail_out = uInt(slot.piece.size());
    const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    slot.failed = last ? status != Z_STREAM_END : status != Z_OK || z.avail_in != 0;
    slot.pieceSize = slot.piece.size() - z.avail_out;
    deflateEnd(&z);
}

void Write(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, Layout layout,
    OutputFile& out)
{
    const std::size_t w = std::size_t(width);
    const bool alpha = layout == Layout::ArgbWithAlpha;
    const std::size_t stride = 1 + w * (alpha ? 4 : 3);
    // A band of at least one row; a zlib call takes at most 4 GB - 1 at once.
    const auto bandRows = std::int32_t(std::clamp<std::size_t>(
        kBandBytes / stride, 1, std::min<std::size_t>(std::size_t(height), 0xFFFFFFFFu / stride)));
    const std::int32_t bands = (height + bandRows - 1) / bandRows;

    static constexpr unsigned char kSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    out.write(kSignature, sizeof kSignature);
    unsigned char ihdr[13];
    Be32(ihdr, std::uint32_t(width));
    Be32(ihdr + 4, std::uint32_t(height));
    ihdr[8] = 8; // bits a sample
    ihdr[9] = alpha ? 6 : 2; // RGBA or RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0; // deflate, adaptive filters, not interlaced
    WriteChunk(out, "IHDR", ihdr, sizeof ihdr);

    const BandThreadsLease lease(int(std::min<std::int64_t>(
        { std::int64_t(UsableThreads()), std::int64_t(bands), kMostBandsAtOnce })));
    const std::int32_t wave = std::min(std::int32_t(lease.threads()), bands);
    std::vector<Slot> slots(static_cast<std::size_t>(wave));
    const std::size_t rawBytes = stride * std::size_t(bandRows);
    // A sync flush adds an empty stored block of five bytes; the header and checksum six more.
    const std::size_t pieceBytes = compressBound(uLong(rawBytes)) + 16;
    for (Slot& slot : slots) {
        slot.raw.resize(rawBytes);
        slot.piece.resize(pieceBytes);
    }
    uLong adler = adler32(0, nullptr, 0);
    for (std::int32_t firstBand = 0; firstBand < bands; firstBand += wave) {
        const std::int32_t count = std::min(wave, bands - firstBand);
        auto work = [&](std::int32_t from, std::int32_t to) {
            for (std::int32_t i = from; i < to; ++i) {
                const std::int32_t band = firstBand + i;
                const std::int32_t first = band * bandRows;
                const std::int32_t end = std::min(height, first + bandRows);
                Compress(pixels, w, first, end, layout, band + 1 == bands, slots[std::size_t(i)]);
            }
        };
        if (count > 1)
            RunInBands(count, count, work, {}, 1);
        else
            work(0, count);
        for (std::int32_t i = 0; i < count; ++i) {
            Slot& slot = slots[std::size_t(i)];
            if (slot.failed)
                throw std::bad_alloc(); // zlib fails only for want of memory
            adler = adler32_combine(adler, slot.adler, z_off_t(slot.rawSize));
            unsigned char* piece = slot.piece.data();
            std::size_t size = slot.pieceSize;
            // The stream's header (deflate, 32 KB window, quickest level) before the first piece,
            // its checksum after the last.
            if (firstBand + i == 0) {
                std::memmove(piece + 2, piece, size);
                piece[0] = 0x78;
                piece[1] = 0x01;
                size += 2;
            }
            if (firstBand + i + 1 == bands) {
                Be32(piece + size, std::uint32_t(adler));
                size += 4;
            }
            WriteChunk(out, "IDAT", piece, size);
        }
    }
    WriteChunk(out, "IEND", nullptr, 0);
}

} // namespace

void WritePng(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, bool alpha,
    OutputFile& out)
{
    if (alpha && AllOpaque(pixels, std::size_t(width) * std::size_t(height)))
        alpha = false;
    Write(pixels, width, height, alpha ? Layout::ArgbWithAlpha : Layout::Argb, out);
}

void WritePngColors(
    const std::uint32_t* colors, std::int32_t width, std::int32_t height, OutputFile& out)
{
    Write(colors, width, height, Layout::Colors, out);
}
