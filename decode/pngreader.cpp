// SPDX-License-Identifier: MIT
#include "decode/pngreader.h"

#include <QIODevice>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <new>
#include <spng.h>
#include <vector>

namespace {

// libspng's stream: the device's bytes, read until `length` are had; a short read ends the file.
int ReadDevice(spng_ctx*, void* user, void* destination, std::size_t length)
{
    auto* device = static_cast<QIODevice*>(user);
    auto* out = static_cast<char*>(destination);
    while (length > 0) {
        const qint64 got = device->read(out, qint64(length));
        if (got <= 0)
            return SPNG_IO_EOF;
        out += got;
        length -= std::size_t(got);
    }
    return 0;
}

// Ancillary chunks the program never looks at (text, profiles) are still parsed by libspng, and
// a compressed one may be large: beyond this, the file goes to Qt's reader, which has limits of
// its own.
constexpr std::size_t kChunkLimit = std::size_t(64) << 20;

// Qt's reader passes libpng's warnings on (the command line prints them with the file's name),
// and libpng checks the colour chunks, which the program does not use, more than libspng does:
// every profile against its own header and the sRGB one it knows, the chromaticities, the gamma's
// range and its agreement with sRGB. Files with a profile or chromaticities, or with a gamma
// libpng would question, go to Qt's reader so that its warnings stay. (Reads the chunks before
// the image data.)
bool WarnedAboutByQt(spng_ctx* ctx)
{
    spng_iccp iccp {};
    spng_chrm_int chrm {};
    if (spng_get_iccp(ctx, &iccp) != SPNG_ECHUNKAVAIL
        || spng_get_chrm_int(ctx, &chrm) != SPNG_ECHUNKAVAIL)
        return true;
    std::uint32_t gamma = 0;
    const int hasGamma = spng_get_gama_int(ctx, &gamma);
    if (hasGamma == SPNG_ECHUNKAVAIL)
        return false;
    if (hasGamma != 0 || gamma < 16 || gamma > 625000000)
        return true;
    // libpng's sRGB gamma and the distance from it that it lets pass.
    constexpr std::uint32_t kSrgbGamma = 45455, kSrgbInaccuracy = 1000;
    std::uint8_t intent = 0;
    return spng_get_srgb(ctx, &intent) != SPNG_ECHUNKAVAIL
        && (gamma < kSrgbGamma - kSrgbInaccuracy || gamma > kSrgbGamma + kSrgbInaccuracy);
}

std::uint32_t Be32(const char* b)
{
    return std::uint32_t(quint8(b[0])) << 24 | std::uint32_t(quint8(b[1])) << 16
        | std::uint32_t(quint8(b[2])) << 8 | std::uint32_t(quint8(b[3]));
}

// libpng ignores a tRNS chunk of the wrong size for the picture's colours, with a warning that
// Qt passes on; libspng takes some of them. So the chunks before the image data are looked at
// here (their lengths and names, in the file that starts at `start`; the device is left where it
// was), and such a file goes to Qt's reader. `dataAt` gets where the first IDAT chunk starts (-1:
// not found).
bool BadTransparency(QIODevice& device, qint64 start, int colorType, qint64* dataAt)
{
    *dataAt = -1;
    const qint64 at = device.pos();
    qint64 offset = 8;
    qint64 paletteEntries = -1;
    bool bad = false;
    for (int chunks = 0; chunks < 1000; ++chunks) {
        char head[8];
        if (!device.seek(start + offset) || device.read(head, 8) != 8)
            break;
        const std::uint32_t length = Be32(head);
        if (std::memcmp(head + 4, "IDAT", 4) == 0) {
            *dataAt = start + offset;
            break;
        }
        if (std::memcmp(head + 4, "PLTE", 4) == 0)
            paletteEntries = length / 3;
        if (std::memcmp(head + 4, "tRNS", 4) == 0) {
            switch (colorType) {
            case SPNG_COLOR_TYPE_GRAYSCALE:
                bad = length != 2;
                break;
            case SPNG_COLOR_TYPE_TRUECOLOR:
                bad = length != 6;
                break;
            case SPNG_COLOR_TYPE_INDEXED:
                bad = length == 0 || paletteEntries < 0 || length > paletteEntries;
                break;
            default: // the picture has an alpha channel of its own
                bad = true;
                break;
            }
        }
        offset += 12 + qint64(length);
    }
    device.seek(at);
    return bad;
}

} // namespace

struct PngReader::Context
{
    spng_ctx* ctx = nullptr;
    ~Context()
    {
        if (ctx)
            spng_ctx_free(ctx);
    }
};

bool IsPngSignature(const char* head, std::size_t size)
{
    return size >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
}

PngReader::PngReader(QIODevice& device)
    : device_(device)
{
    if (device.isSequential())
        return;
    const QByteArray head = device.peek(8);
    if (!IsPngSignature(head.constData(), std::size_t(head.size())))
        return;
    start_ = device.pos();
    context_ = std::make_unique<Context>();
    context_->ctx = spng_ctx_new(0);
    spng_ctx* ctx = context_->ctx;
    spng_ihdr ihdr {};
    // A damaged ancillary chunk is a warning of libpng's that Qt passes on: Qt's reader decides.
    if (!ctx || spng_set_png_stream(ctx, ReadDevice, &device_) != 0
        || spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR) != 0
        || spng_set_chunk_limits(ctx, kChunkLimit, kChunkLimit) != 0
        || spng_get_ihdr(ctx, &ihdr) != 0) {
        putBack();
        return;
    }
    // 16 bits a sample stay with Qt (see the header).
    if (ihdr.bit_depth > 8 || ihdr.width == 0 || ihdr.height == 0 || ihdr.width > INT32_MAX
        || ihdr.height > INT32_MAX) {
        putBack();
        return;
    }
    if (BadTransparency(device, start_, ihdr.color_type, &dataAt_) || WarnedAboutByQt(ctx)) {
        putBack();
        return;
    }
    width_ = std::int32_t(ihdr.width);
    height_ = std::int32_t(ihdr.height);
    interlaced_ = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    colorType_ = ihdr.color_type;
    depth_ = ihdr.bit_depth;
    spng_trns trns {};
    hasAlpha_ = colorType_ == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
        || colorType_ == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || spng_get_trns(ctx, &trns) == 0;
    takes_ = true;
}

PngReader::~PngReader() = default;

void PngReader::putBack()
{
    context_.reset();
    takes_ = false;
    device_.seek(start_);
}

namespace {

// Qt's reader gives a transparent pixel of a grey PNG of 2 to 8 bits (its transparent grey) as
// 0x00000000, where the file's grey is kept otherwise.
void ClearTransparent(std::uint8_t* row, std::int32_t width)
{
    for (std::int32_t x = 0; x < width; ++x)
        if (row[4 * x + 3] == 0)
            std::memset(row + 4 * x, 0, 4);
}

// The palette as Qt's reader gives it: each entry with its tRNS alpha (opaque past the tRNS
// entries). `beyond` marks the indexes past the palette: Qt reads such an index as index 0, with
// libpng's warning, so the file goes to Qt's reader.
bool PaletteOf(spng_ctx* ctx, std::uint8_t (&table)[256][4], std::uint8_t (&beyond)[256])
{
    spng_plte plte {};
    if (spng_get_plte(ctx, &plte) != 0 || plte.n_entries == 0 || plte.n_entries > 256)
        return false;
    spng_trns trns {};
    const bool hasTrns = spng_get_trns(ctx, &trns) == 0;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t e = i < plte.n_entries ? i : 0;
        table[i][0] = plte.entries[e].red;
        table[i][1] = plte.entries[e].green;
        table[i][2] = plte.entries[e].blue;
        table[i][3] = hasTrns && e < trns.n_type3_entries ? trns.type3_alpha[e] : 255;
        beyond[i] = i < plte.n_entries ? 0 : 1;
    }
    return true;
}

// A row of raw palette indexes at `raw` (packed `depth` bits each) into RGBA bytes at `out`;
// false when an index is past the palette. `raw` may lie inside the row being written, ahead of
// it: each index is read before its pixel's four bytes are written, and those never reach an
// index not read yet.
bool ExpandPalette(const std::uint8_t* raw, int depth, std::int32_t width,
    const std::uint8_t (&table)[256][4], const std::uint8_t (&beyond)[256], std::uint8_t* out)
{
    const int perByte = 8 / depth;
    const unsigned mask = (1u << depth) - 1;
    unsigned past = 0;
    for (std::int32_t x = 0; x < width; ++x) {
        unsigned index = raw[x / perByte];
        index = index >> (8 - depth * (x % perByte + 1)) & mask;
        past |= beyond[index];
        std::memcpy(out + 4 * std::size_t(x), table[index], 4);
    }
    return past == 0;
}

} // namespace

namespace {

// Reverses the filter of one scanline (`type`, then `size` bytes at `in`) into `out`, given the
// row above already unfiltered in `prior` (zeros for the first row); `bpp` bytes a pixel.
bool Unfilter(int type, const std::uint8_t* in, const std::uint8_t* prior, std::uint8_t* out,
    std::size_t size, std::size_t bpp)
{
    switch (type) {
    case 0:
        std::memcpy(out, in, size);
        return true;
    case 1:
        for (std::size_t i = 0; i < size; ++i)
            out[i] = std::uint8_t(in[i] + (i >= bpp ? out[i - bpp] : 0));
        return true;
    case 2:
        for (std::size_t i = 0; i < size; ++i)
            out[i] = std::uint8_t(in[i] + prior[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < size; ++i)
            out[i] = std::uint8_t(in[i] + ((i >= bpp ? out[i - bpp] : 0) + prior[i]) / 2);
        return true;
    case 4:
        for (std::size_t i = 0; i < size; ++i) {
            const int a = i >= bpp ? out[i - bpp] : 0;
            const int b = prior[i];
            const int c = i >= bpp ? prior[i - bpp] : 0;
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            out[i] = std::uint8_t(in[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        return true;
    default:
        return false; // libpng fails on an unknown filter
    }
}

struct Decompressor
{
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

} // namespace

bool PngReader::mayHoldStream() const
{
    return takes_ && !interlaced_ && depth_ == 8
        && (colorType_ == SPNG_COLOR_TYPE_TRUECOLOR
            || colorType_ == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
}

bool PngReader::wholeStreamFits(std::size_t capacity) const
{
    if (!mayHoldStream() || dataAt_ < 0)
        return false;
    const std::size_t channels = colorType_ == SPNG_COLOR_TYPE_TRUECOLOR ? 3 : 4;
    const std::size_t filtered = (1 + channels * std::size_t(width_)) * std::size_t(height_);
    // The compressed stream is held whole beside the picture: only where the whole file's rest is
    // at most a quarter of the rows it holds, a byte a pixel.
    const qint64 rest = device_.size() - dataAt_;
    return filtered <= capacity && rest >= 0 && std::size_t(rest) <= filtered / 4;
}

PngReader::Outcome PngReader::readWholeStream(
    std::uint8_t* pixels, std::size_t capacity, const RowDone& rowDone)
{
    const bool alpha = colorType_ == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const std::size_t channels = alpha ? 4 : 3;
    const std::size_t rowBytes = channels * std::size_t(width_);
    const std::size_t filtered = (1 + rowBytes) * std::size_t(height_);
    // The transparent colour of an RGB picture, as libpng's expansion uses it.
    spng_trns trns {};
    const bool key = !alpha && spng_get_trns(context_->ctx, &trns) == 0;
    // The IDAT chunks' data, one after another, up to an IEND right after them; anything else
    // after the image data (text, a damaged chunk, the file's end) is left to Qt's reader.
    std::vector<std::uint8_t> stream;
    if (!device_.seek(dataAt_))
        return Outcome::Refused;
    for (;;) {
        char head[8];
        if (device_.read(head, 8) != 8)
            return Outcome::Refused;
        const std::uint32_t length = Be32(head);
        const bool data = std::memcmp(head + 4, "IDAT", 4) == 0;
        const bool end = std::memcmp(head + 4, "IEND", 4) == 0;
        if ((!data && !end) || (end && length != 0) || length > 0x7FFFFFFFu
            || stream.size() + length > filtered / 4)
            return Outcome::Refused;
        const std::size_t at = stream.size();
        stream.resize(at + length);
        char crc[4];
        if ((length > 0
                && device_.read(reinterpret_cast<char*>(stream.data() + at), length) != length)
            || device_.read(crc, 4) != 4)
            return Outcome::Refused;
        std::uint32_t sum = libdeflate_crc32(0, head + 4, 4);
        sum = libdeflate_crc32(sum, stream.data() + at, length);
        if (sum != Be32(crc))
            return Outcome::Refused;
        if (end)
            break;
    }
    Decompressor inflater;
    if (!inflater.d)
        throw std::bad_alloc();
    // Into the end of the buffer, unfiltered from the top: each row's RGBA bytes end before the
    // next row's scanline begins, since a scanline is no longer than its RGBA row plus the filter
    // byte and the buffer has room for that byte beyond the picture's rows.
    std::uint8_t* scanlines = pixels + (capacity - filtered);
    std::size_t used = 0, made = 0;
    if (libdeflate_zlib_decompress_ex(
            inflater.d, stream.data(), stream.size(), scanlines, filtered, &used, &made)
            != LIBDEFLATE_SUCCESS
        || used != stream.size() || made != filtered)
        return Outcome::Refused; // damaged, or more or less data than rows: libpng's to tell
    stream = {};
    std::vector<std::uint8_t> row(rowBytes), prior(rowBytes, 0);
    const std::size_t stride = std::size_t(width_) * 4;
    for (std::int32_t y = 0; y < height_; ++y) {
        const std::uint8_t* in = scanlines + std::size_t(y) * (1 + rowBytes);
        if (!Unfilter(in[0], in + 1, prior.data(), row.data(), rowBytes, channels))
            return Outcome::Refused;
        std::uint8_t* out = pixels + std::size_t(y) * stride;
        if (alpha) {
            std::memcpy(out, row.data(), rowBytes);
        } else {
            for (std::int32_t x = 0; x < width_; ++x) {
                const std::uint8_t* p = row.data() + 3 * std::size_t(x);
                std::uint8_t* o = out + 4 * std::size_t(x);
                o[0] = p[0];
                o[1] = p[1];
                o[2] = p[2];
                o[3] = key && p[0] == trns.red && p[1] == trns.green && p[2] == trns.blue ? 0 : 255;
            }
        }
        rowDone.done(rowDone.context, y, out);
        row.swap(prior);
    }
    return Outcome::Done;
}

bool PngReader::read(std::uint8_t* pixels, std::size_t capacity, const RowDone& rowDone)
{
    if (!takes_)
        return false;
    if (wholeStreamFits(capacity)) {
        const Outcome outcome = readWholeStream(pixels, capacity, rowDone);
        if (outcome == Outcome::Done)
            context_.reset();
        else
            putBack();
        return outcome == Outcome::Done;
    }
    spng_ctx* ctx = context_->ctx;
    const std::size_t stride = std::size_t(width_) * 4;
    const std::size_t bytes = stride * std::size_t(height_);
    constexpr int kFormat = SPNG_FMT_RGBA8;
    spng_ihdr ihdr {};
    spng_get_ihdr(ctx, &ihdr);
    const bool greyKey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr.bit_depth >= 2;
    bool read = false;
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        // The indexes whole at the end of the buffer, expanded row by row from the top: each
        // row's RGBA bytes end before the next row's indexes begin (a row of indexes is at most
        // a quarter of its RGBA row).
        std::size_t rawBytes = 0;
        std::uint8_t table[256][4];
        std::uint8_t beyond[256];
        if (spng_decoded_image_size(ctx, SPNG_FMT_PNG, &rawBytes) == 0 && rawBytes <= bytes
            && rawBytes % std::size_t(height_) == 0) {
            std::uint8_t* raw = pixels + (bytes - rawBytes);
            const std::size_t rawStride = rawBytes / std::size_t(height_);
            read = spng_decode_image(ctx, raw, rawBytes, SPNG_FMT_PNG, 0) == 0
                && spng_decode_chunks(ctx) == 0 && PaletteOf(ctx, table, beyond);
            // Qt gives a one-bit picture with a palette of one colour another table of its own.
            spng_plte plte {};
            if (read && ihdr.bit_depth == 1
                && (spng_get_plte(ctx, &plte) != 0 || plte.n_entries < 2))
                read = false;
            for (std::int32_t y = 0; read && y < height_; ++y) {
                std::uint8_t* row = pixels + std::size_t(y) * stride;
                read = ExpandPalette(
                    raw + std::size_t(y) * rawStride, ihdr.bit_depth, width_, table, beyond, row);
                if (read)
                    rowDone.done(rowDone.context, y, row);
            }
        }
    } else if (interlaced_) {
        // The passes fill rows all over the picture: rows are told once every pass is in.
        read = spng_decode_image(ctx, pixels, bytes, kFormat, SPNG_DECODE_TRNS) == 0
            && spng_decode_chunks(ctx) == 0;
        if (read)
            for (std::int32_t y = 0; y < height_; ++y) {
                std::uint8_t* row = pixels + std::size_t(y) * stride;
                if (greyKey)
                    ClearTransparent(row, width_);
                rowDone.done(rowDone.context, y, row);
            }
    } else if (spng_decode_image(
                   ctx, nullptr, 0, kFormat, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)
        == 0) {
        // Each row is converted while it is still in the cache.
        int status = 0;
        std::int32_t y = 0;
        for (; y < height_; ++y) {
            std::uint8_t* row = pixels + std::size_t(y) * stride;
            status = spng_decode_row(ctx, row, stride);
            if (status != 0 && status != SPNG_EOI)
                break;
            if (greyKey)
                ClearTransparent(row, width_);
            rowDone.done(rowDone.context, y, row);
            if (status == SPNG_EOI) {
                ++y;
                break;
            }
        }
        // Qt's reader reads on to the file's last chunk and fails on damage there too.
        read = y == height_ && status == SPNG_EOI && spng_decode_chunks(ctx) == 0;
    }
    if (!read)
        putBack();
    else
        context_.reset();
    return read;
}
