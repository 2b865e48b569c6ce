// SPDX-License-Identifier: MIT
#include "decode/picturedecoder.h"

#include "core/largealloc.h"
#include "decode/bitfieldbitmap.h"
#include "decode/giffirstframe.h"
#include "decode/picturememory.h"
#include "decode/plainbitmap.h"
#include "decode/pngreader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Enough of a GIF's start to reach its first frame's descriptor behind a full global colour table
// and the usual extensions.
constexpr qint64 kGifHeaderPeek = 64 * 1024;
// Enough of a file's start for the other readers' headers (a JPEG's size comes after its EXIF
// data, which may hold a thumbnail).
constexpr qint64 kHeaderPeek = 256 * 1024;

// The size a reader's header gives, as the reader decodes it: Qt's BMP reader tells a top-down
// file's height negated and decodes it with the height made positive. Invalid when it does not
// tell (the GIF reader, before decoding).
QSize ReaderSize(QImageReader& reader)
{
    const QSize size = reader.size();
    if (size.height() < 0 && size.height() != std::numeric_limits<int>::min())
        return QSize(size.width(), -size.height());
    return size;
}

// Some decoders leave pixels unwritten and report success: the BMP reader skips them on RLE delta
// escapes and a missing end-of-bitmap, and stops early in a truncated file. They decode into the
// image they are given when its size and format are those they decode to, so hand them one that
// is already zero (colour index 0, or black): skipped pixels then come out the same on every load
// instead of as whatever the memory held. A null image when the reader does not tell its size or
// format, or beyond its allocation limit (the reader refuses the picture itself then); throws
// std::bad_alloc when the memory cannot be had, rather than letting the reader take memory of its
// own whose content nobody fixed.
QImage ZeroFilledTarget(QImageReader& reader)
{
    const QSize size = ReaderSize(reader);
    if (!size.isValid() || size.isEmpty())
        return {};
    // Asked only once the header gave a size: the JPEG reader leaves its format unset when the
    // header cannot be read.
    const QImage::Format format = reader.imageFormat();
    if (format == QImage::Format_Invalid)
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
    const qint64 bytes = bytesPerLine * size.height();
    if (bytes > qint64(QImageReader::allocationLimit()) * 1024 * 1024)
        return {};
    // Zeroed memory that costs no pass of its own over the picture.
    struct Block
    {
        void* memory;
        std::size_t bytes;
    };
    auto* block = new Block { nullptr, std::size_t(bytes) };
    try {
        block->memory = AllocateZeroed(block->bytes);
        PrefaultInParallel(block->memory, block->bytes);
    } catch (const std::bad_alloc&) {
        delete block;
        throw;
    }
    QImage target(
        static_cast<uchar*>(block->memory), size.width(), size.height(), bytesPerLine, format,
        [](void* info) {
            auto* b = static_cast<Block*>(info);
            ReleaseZeroed(b->memory, b->bytes);
            delete b;
        },
        block);
    if (target.isNull()) {
        // A size Qt cannot hold in this format (the limits are checked before, so not expected).
        ReleaseZeroed(block->memory, block->bytes);
        delete block;
        throw std::bad_alloc();
    }
    return target;
}

std::uint32_t Le32(const QByteArray& b, qsizetype at)
{
    return std::uint32_t(quint8(b[at])) | std::uint32_t(quint8(b[at + 1])) << 8
        | std::uint32_t(quint8(b[at + 2])) << 16 | std::uint32_t(quint8(b[at + 3])) << 24;
}

// `bytes` bytes at `offset` from the device's position, leaving the device where it was; fewer
// when the device ends before, or a pipe holds them beyond the part that can be peeked at.
QByteArray PeekAt(QIODevice& device, qint64 offset, qint64 bytes)
{
    if (device.isSequential())
        return offset + bytes <= kHeaderPeek ? device.peek(offset + bytes).mid(offset)
                                             : QByteArray();
    const qint64 at = device.pos();
    QByteArray got;
    if (device.seek(at + offset))
        got = device.read(bytes);
    device.seek(at);
    return got;
}

// Qt's icon reader decodes the first icon of the file into memory of its own. It means to refuse
// a colour table of more than 256 entries, but reads the count into a signed int, so a count of
// 2^31 and more passes as negative: the icon is then made 32 bits a pixel, and a 4-bit icon's
// pixels fill a quarter of each row, the rest staying as the heap left it. Such an icon is refused
// here with its count, before the reader runs; every count the reader takes as it means to passes.
QString IconRefusal(QIODevice& device)
{
    constexpr int kDirectory = 6, kEntry = 16, kInfoHeader = 40;
    const QByteArray head = device.peek(kDirectory + kEntry);
    if (head.size() < kDirectory + kEntry)
        return {};
    // The icon reader tells no format name; its header has no magic number but these fields.
    const int reserved = quint8(head[0]) | quint8(head[1]) << 8;
    const int type = quint8(head[2]) | quint8(head[3]) << 8;
    const int count = quint8(head[4]) | quint8(head[5]) << 8;
    if (reserved != 0 || (type != 1 && type != 2) || count == 0)
        return {};
    const int entryBits = quint8(head[kDirectory + 6]) | quint8(head[kDirectory + 7]) << 8;
    const QByteArray info = PeekAt(device, Le32(head, kDirectory + 12), kInfoHeader);
    if (info.size() < kInfoHeader || Le32(info, 0) != kInfoHeader)
        return {}; // a PNG icon, or one the reader refuses itself
    const int bits = quint8(info[14]) | quint8(info[15]) << 8;
    const std::uint32_t colors = Le32(info, 32);
    if ((bits ? bits : entryBits) > 8 || colors <= 256)
        return {};
    return QStringLiteral("the icon's colour table claims %1 colours (at most 256)").arg(colors);
}

std::uint32_t Be32(const QByteArray& b, qsizetype at)
{
    return std::uint32_t(quint8(b[at])) << 24 | std::uint32_t(quint8(b[at + 1])) << 16
        | std::uint32_t(quint8(b[at + 2])) << 8 | std::uint32_t(quint8(b[at + 3]));
}

// Qt's ICNS reader trusts the lengths in the file's table of contents: an entry shorter than its
// own 8-byte header gives a length that wraps around, and it then asks its device for that many
// bytes at once, gigabytes for a file of a few hundred (a failed allocation where memory is
// limited). An entry of less than its header or of more than the file holds is refused here,
// before the reader runs. (The other blocks the reader checks against the file itself.)
QString IcnsRefusal(QIODevice& device)
{
    constexpr qint64 kBlockHeader = 8;
    const QByteArray head = device.peek(2 * kBlockHeader);
    if (head.size() < 2 * kBlockHeader || !head.startsWith("icns") || head.mid(8, 4) != "TOC ")
        return {};
    const qint64 fileSize = device.size() - device.pos();
    const qint64 tocLength = Be32(head, 12);
    if (tocLength < kBlockHeader || tocLength > fileSize)
        return {}; // the reader refuses the block itself
    const QByteArray toc = PeekAt(device, 2 * kBlockHeader, tocLength - kBlockHeader);
    for (qsizetype at = 0; at + kBlockHeader <= toc.size(); at += kBlockHeader) {
        const qint64 length = Be32(toc, at + 4);
        if (length < kBlockHeader || length > fileSize)
            return QStringLiteral("the icon's table of contents claims an entry of %1 bytes in a "
                                  "file of %2 bytes")
                .arg(length)
                .arg(fileSize);
    }
    return {};
}

// An opaque 0xAARRGGBB as a ColorValue 0x00BBGGRR.
inline ColorValue FromOpaque(QRgb p)
{
    return (p >> 16 & 0xFFu) | (p & 0xFF00u) | (p & 0xFFu) << 16;
}

// A premultiplied pixel over the backdrop: c + b * (255 - a) / 255, rounded.
inline ColorValue OverBackdrop(QRgb p, ColorValue backdrop)
{
    const unsigned a = unsigned(qAlpha(p));
    if (a == 255)
        return FromOpaque(p);
    const unsigned k = 255 - a;
    auto over = [k](unsigned c, unsigned b) { return std::uint8_t(c + (b * k + 127) / 255); };
    return MakeColor(over(unsigned(qRed(p)), RedOf(backdrop)),
        over(unsigned(qGreen(p)), GreenOf(backdrop)), over(unsigned(qBlue(p)), BlueOf(backdrop)));
}

void OpaqueRow(const QRgb* in, ColorValue* out, int width)
{
    using V = std::uint32_t __attribute__((vector_size(16)));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        V p;
        std::memcpy(&p, in + x, sizeof p);
        const V c = (p >> 16 & 0xFFu) | (p & 0xFF00u) | (p & 0xFFu) << 16;
        std::memcpy(out + x, &c, sizeof c);
    }
    for (; x < width; ++x)
        out[x] = FromOpaque(in[x]);
}

// A colour table as ColorValues, or empty when some pixel indexes past its end (those the
// general conversion handles).
std::vector<ColorValue> IndexedTable(const QImage& image, ColorValue backdrop)
{
    const QList<QRgb> colors = image.colorTable();
    if (colors.size() < 256) {
        uchar highest = 0;
        for (int y = 0; y < image.height(); ++y) {
            const uchar* in = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                highest = std::max(highest, in[x]);
        }
        if (highest >= colors.size())
            return {};
    }
    std::vector<ColorValue> table(256, 0);
    for (qsizetype i = 0; i < colors.size() && i < 256; ++i)
        table[std::size_t(i)] = OverBackdrop(qPremultiply(colors[i]), backdrop);
    return table;
}

// One row of `format` (one of those with a direct conversion) into ColorValues; `out` may be the
// row itself for the 32-bit formats.
void ConvertRow(QImage::Format format, const uchar* line, ColorValue* out, int width,
    const std::vector<ColorValue>& table, ColorValue backdrop)
{
    const auto* in = reinterpret_cast<const QRgb*>(line);
    switch (format) {
    case QImage::Format_RGB32:
        OpaqueRow(in, out, width);
        break;
    case QImage::Format_ARGB32:
        for (int x = 0; x < width; ++x) {
            const QRgb p = in[x];
            out[x] = qAlpha(p) == 255 ? FromOpaque(p) : OverBackdrop(qPremultiply(p), backdrop);
        }
        break;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        for (int x = 0; x < width; ++x)
            out[x] = table[line[x]];
        break;
    default: // premultiplied ARGB
        for (int x = 0; x < width; ++x)
            out[x] = OverBackdrop(in[x], backdrop);
        break;
    }
}

bool IsWord32(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

bool IsGif(QIODevice& device) { return device.peek(4) == QByteArrayLiteral("GIF8"); }

// The format Qt's readers are told to read, from the file's name: Qt guesses from the content
// alone when it reads from a descriptor, and some formats have no signature to guess by (the icon
// reader claims a TGA's header, then fails on its pixels). So the name's suffix decides where the
// guess would be another format and the suffix's reader takes the content by its own check; a file
// whose content is plainly another format than its name says (a PNG named .tga) is read by its
// content, and so is every file without a suffix that names one of Qt's formats. Empty: guess.
QByteArray FormatByName(QIODevice& device, const QString& name)
{
    const QByteArray suffix = QFileInfo(name).suffix().toLower().toLatin1();
    // A pipe cannot be read twice; a GIF is always read as one (its first frame is checked).
    if (suffix.isEmpty() || device.isSequential() || IsGif(device)
        || !QImageReader::supportedImageFormats().contains(suffix))
        return {};
    const qint64 at = device.pos();
    QByteArray guess;
    {
        QImageReader content(&device);
        content.setDecideFormatFromContent(true); // also for a QFile that has a name
        guess = content.format();
    }
    device.seek(at);
    if (guess == suffix)
        return {};
    bool takes = false;
    {
        QImageReader named(&device, suffix);
        named.setAutoDetectImageFormat(false);
        takes = named.canRead();
    }
    device.seek(at);
    return takes ? suffix : QByteArray();
}

// Tells `reader` the format that FormatByName chose (empty: guessed from the content alone).
void SetFormat(QImageReader& reader, const QByteArray& format)
{
    if (format.isEmpty()) {
        reader.setDecideFormatFromContent(true); // a QFile's own name does not decide either
        return;
    }
    reader.setFormat(format);
    reader.setAutoDetectImageFormat(false);
}

} // namespace

void RaiseReaderAllocationLimit()
{
    if (QImageReader::allocationLimit() < kReaderAllocationLimitMb)
        QImageReader::setAllocationLimit(kReaderAllocationLimitMb);
}

namespace {

// Reads the first image from `device` (the file `name`, for its suffix) into `image`. With
// `into`, a picture of 32 bits per pixel is decoded straight into the (zeroed) memory of that
// surface when the reader allows it.
bool ReadImage(QIODevice& device, const QString& name, QImage& image, QString* error,
    ReadFailure* failure, PictureSurface* into, QSize* seen = nullptr)
{
    if (failure)
        *failure = {};
    auto fail = [error, &image](const QString& reason) {
        image = QImage();
        if (error)
            *error = reason;
        return false;
    };
    RaiseReaderAllocationLimit();

    // A GIF is read into memory first: its first frame is checked against its bytes afterwards.
    QByteArray gifBytes;
    QBuffer gifBuffer;
    QIODevice* source = &device;
    if (IsGif(device)) {
        gifBytes = device.readAll();
        gifBuffer.setBuffer(&gifBytes);
        gifBuffer.open(QIODevice::ReadOnly);
        source = &gifBuffer;
    }
    std::optional<GifFirstFrame> gif;
    const QByteArray format = FormatByName(*source, name);
    // Before the reader moves the device; only where the icon readers may read it.
    const bool icon = format.isEmpty() || format == "ico" || format == "cur";
    if (const QString refusal = icon ? IconRefusal(*source) : QString(); !refusal.isEmpty())
        return fail(refusal);
    const bool icns = format.isEmpty() || format == "icns";
    if (const QString refusal = icns ? IcnsRefusal(*source) : QString(); !refusal.isEmpty())
        return fail(refusal);
    // Qt's BMP reader narrows channels of other than 8 bits: how to widen them again afterwards.
    const qint64 start = source->pos();
    const std::optional<BitFieldLayout> bitFields = BitFieldLayoutOf(source->peek(kBitFieldPeek));
    {
        QImageReader reader(source);
        SetFormat(reader, format);
        reader.setAutoTransform(false);
        if (!gifBytes.isEmpty())
            gif.emplace(gifBytes);
        const QSize size = gif ? gif->size() : ReaderSize(reader);
        if (seen && size.isValid())
            *seen = size;
        if (size.isValid() && !WithinReadLimits(size.width(), size.height()))
            return fail(TooLargeToRead(size.width(), size.height()));
        const qint64 bytes = qint64(size.width()) * size.height() * 4;
        image = QImage();
        // The GIF reader decodes into an image of its own, whatever it is given.
        if (into && !gif && size.isValid() && !size.isEmpty()
            && bytes <= qint64(QImageReader::allocationLimit()) * 1024 * 1024
            && IsWord32(reader.imageFormat())) {
            into->resizeForOverwrite(size.width(), size.height()); // fresh, so zero
            // Qt's readers fill the rows one after another on this thread.
            PrefaultInParallel(into->data(), into->bytesPerLine() * std::size_t(size.height()));
            image = QImage(reinterpret_cast<uchar*>(into->data()), size.width(), size.height(),
                qsizetype(into->bytesPerLine()), reader.imageFormat());
        }
        if (image.isNull())
            image = ZeroFilledTarget(reader);
        if (!reader.read(&image) || image.isNull()) {
            const QString why = reader.errorString();
            if (why.isEmpty())
                return fail(QStringLiteral("not a picture Qt can read"));
            // Qt's text is in the user's language when a translation of Qt is loaded.
            if (failure)
                *failure = { ReadFailure::Source::Reader, int(reader.error()) };
            return fail(why);
        }
    }
    // A reader may decode to another size than its header said.
    if (seen)
        *seen = image.size();
    if (!WithinReadLimits(image.width(), image.height()))
        return fail(TooLargeToRead(image.width(), image.height()));
    if (gif)
        gif->fix(image);
    if (bitFields)
        WidenBitFields(*bitFields, *source, start, image);
    return true;
}

// The quick PNG reader's RGBA bytes (R, G, B, A) into ColorValues over the backdrop, as
// ConvertRow does with the image Qt's reader gives for the same file (an opaque pixel keeps its
// colour; any other goes over the backdrop premultiplied). `out` may be the row itself.
void RgbaRowToSurface(const std::uint8_t* in, ColorValue* out, int width, ColorValue backdrop)
{
    using V = std::uint32_t __attribute__((vector_size(16)));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        V p;
        std::memcpy(&p, in + 4 * x, sizeof p);
        const V opaque = p >> 24 == 255u;
        if (opaque[0] && opaque[1] && opaque[2] && opaque[3]) {
            // A ColorValue is R, G, B and a zero byte in memory: the alpha byte cleared.
            const V c = p & 0xFFFFFFu;
            std::memcpy(out + x, &c, sizeof c);
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t* q = in + 4 * (x + i);
            out[x + i] = q[3] == 255
                ? MakeColor(q[0], q[1], q[2])
                : OverBackdrop(qPremultiply(qRgba(q[0], q[1], q[2], q[3])), backdrop);
        }
    }
    for (; x < width; ++x) {
        const std::uint8_t* q = in + 4 * x;
        out[x] = q[3] == 255 ? MakeColor(q[0], q[1], q[2])
                             : OverBackdrop(qPremultiply(qRgba(q[0], q[1], q[2], q[3])), backdrop);
    }
}

// RGBA bytes into 0xAARRGGBB words where they are (red and blue change places).
void RgbaRowToArgb(std::uint8_t* row, int width)
{
    using V = std::uint32_t __attribute__((vector_size(16)));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        V p;
        std::memcpy(&p, row + 4 * x, sizeof p);
        p = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
        std::memcpy(row + 4 * x, &p, sizeof p);
    }
    for (; x < width; ++x)
        std::swap(row[4 * x], row[4 * x + 2]);
}

struct QuickPngRows
{
    PictureSurface* surface;
    ColorValue backdrop;
    bool argb; // the decoded rows are the caller's ARGB buffer, the surface is filled beside it

    static void done(void* context, std::int32_t y, std::uint8_t* row) noexcept
    {
        auto& self = *static_cast<QuickPngRows*>(context);
        const int width = self.surface->width();
        RgbaRowToSurface(row, self.surface->row(y), width, self.backdrop);
        if (self.argb)
            RgbaRowToArgb(row, width);
    }
};

} // namespace

bool ReadQuickPng(QIODevice& device, ColorValue backdrop, PictureSurface& surface,
    std::unique_ptr<std::uint32_t[]>* argb, QSize* size)
{
    PngReader png(device);
    if (!png.takes())
        return false;
    const int width = png.width();
    const int height = png.height();
    if (size)
        *size = QSize(width, height);
    // Beyond either limit Qt's reader refuses the picture with its own reason.
    RaiseReaderAllocationLimit();
    const qint64 bytes = qint64(width) * height * 4;
    if (!WithinReadLimits(width, height)
        || bytes > qint64(QImageReader::allocationLimit()) * 1024 * 1024) {
        png.putBack();
        return false;
    }
    // An opaque file's own pixels are the surface's: no buffer beside it.
    if (argb && !png.hasAlpha())
        argb = nullptr;
    PictureSurface result;
    result.resizeForOverwrite(width, height); // fresh, so zero
    PrefaultInParallel(result.data(), result.bytesPerLine() * std::size_t(height));
    // The ARGB buffer has a byte more a row than the picture needs: room for the PNG reader to
    // inflate an RGBA picture's scanlines into it at once.
    const std::size_t words = std::size_t(width) * std::size_t(height);
    const std::size_t spareWords = (std::size_t(height) + 3) / 4;
    std::unique_ptr<std::uint32_t[]> pixels;
    if (argb)
        pixels.reset(new std::uint32_t[words + spareWords]);
    QuickPngRows rows { &result, backdrop, argb != nullptr };
    auto* target = argb ? reinterpret_cast<std::uint8_t*>(pixels.get())
                        : reinterpret_cast<std::uint8_t*>(result.data());
    const std::size_t capacity = 4 * (argb ? words + spareWords : words);
    if (!png.read(target, capacity, { &rows, &QuickPngRows::done }))
        return false;
    surface.takePicture(std::move(result));
    if (argb)
        *argb = std::move(pixels);
    return true;
}

// One pass from the decoded rows into the surface for the usual formats; anything else goes
// through Qt's conversion to premultiplied ARGB first. The results are the same either way.
void ImageToSurface(const QImage& decoded, ColorValue backdrop, PictureSurface& surface)
{
    const int width = decoded.width();
    const int height = decoded.height();
    if (!WithinReadLimits(width, height))
        throw std::length_error(TooLargeToRead(width, height).toStdString());
    QImage converted;
    const QImage* image = &decoded;
    std::vector<ColorValue> table;
    QImage::Format format = decoded.format();
    if (format == QImage::Format_Indexed8) {
        table = IndexedTable(decoded, backdrop);
    } else if (format == QImage::Format_Grayscale8) {
        table.resize(256);
        for (unsigned g = 0; g < 256; ++g)
            table[g] = MakeColor(std::uint8_t(g), std::uint8_t(g), std::uint8_t(g));
    }
    const bool direct = IsWord32(format) || !table.empty();
    if (!direct) {
        converted = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Within the limits Qt's conversion fails only for want of memory.
        if (converted.isNull() && !decoded.isNull())
            throw std::bad_alloc();
        image = &converted;
        format = QImage::Format_ARGB32_Premultiplied;
    }

    PictureSurface result;
    result.resizeForOverwrite(width, height);
    for (int y = 0; y < height; ++y)
        ConvertRow(format, image->constScanLine(y), result.row(y), width, table, backdrop);
    surface.takePicture(std::move(result));
}

QSize PictureHeaderSize(const QString& path)
{
    // The program's own kind of BMP without Qt's readers, whose plugins take longer to load
    // than such a file of a million pixels takes to outline.
    return PictureFileHeaderSize(
        path, [&path](QIODevice& device) { return PictureHeaderSize(device, path); });
}

QSize PictureHeaderSize(QIODevice& device) { return PictureHeaderSize(device, QString()); }

QSize PictureHeaderSize(QIODevice& device, const QString& name)
{
    if (IsGif(device)) {
        // Qt's GIF reader does not tell its size before decoding.
        const QSize size = GifFirstFrame(device.peek(kGifHeaderPeek)).size();
        if (size.isValid())
            return size;
    }
    QSize size;
    if (device.isSequential()) {
        // What is read from a pipe is gone: ask about a copy of its start instead.
        QByteArray start = device.peek(kHeaderPeek);
        QBuffer buffer(&start);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        SetFormat(reader, {});
        size = ReaderSize(reader);
    } else {
        const qint64 at = device.pos();
        const QByteArray format = FormatByName(device, name);
        QImageReader reader(&device);
        SetFormat(reader, format);
        size = ReaderSize(reader);
        device.seek(at);
    }
    return size.isValid() && !size.isEmpty() ? size : QSize();
}

std::int64_t DecodingBytesPerPixel(QIODevice& device, bool intoSurface)
{
    // Qt's GIF reader decodes into a 32-bit image of its own.
    if (IsGif(device))
        return 4;
    // The quick PNG reader decodes into the surface, or into the caller's ARGB buffer beside it;
    // where it inflates a file at once, it holds the compressed data (a byte a pixel at most).
    if (PngReader png(device); png.takes()) {
        const bool holdsStream = png.mayHoldStream();
        png.putBack();
        return holdsStream ? 1 : 0;
    }
    QImage::Format format = QImage::Format_Invalid;
    if (device.isSequential()) {
        QByteArray start = device.peek(kHeaderPeek);
        QBuffer buffer(&start);
        buffer.open(QIODevice::ReadOnly);
        format = QImageReader(&buffer).imageFormat();
    } else {
        const qint64 at = device.pos();
        format = QImageReader(&device).imageFormat();
        device.seek(at);
    }
    // A reader that could not read the header may answer with a format that is none of Qt's
    // (the JPEG reader's for a file cut short).
    if (format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return -1;
    if (IsWord32(format))
        return intoSurface ? 0 : 4;
    // Converted row by row through a table.
    if (format == QImage::Format_Indexed8 || format == QImage::Format_Grayscale8)
        return 1;
    const int bits = QImage::toPixelFormat(format).bitsPerPixel();
    return (bits + 7) / 8 + 4;
}

bool ReadPictureImage(QIODevice& device, QImage& image, QString* error, ReadFailure* failure)
{
    return ReadPictureImage(device, QString(), image, error, failure);
}

bool ReadPictureImage(
    QIODevice& device, const QString& name, QImage& image, QString* error, ReadFailure* failure)
{
    return ReadImage(device, name, image, error, failure, nullptr);
}

bool ReadPictureImage(const QString& path, QImage& image, QString* error, ReadFailure* failure)
{
    QFile file;
    if (!OpenPictureFile(path, file, error, failure))
        return false;
    return ReadImage(file, path, image, error, failure, nullptr);
}

bool DecodePicture(QIODevice& device, ColorValue backdrop, PictureSurface& surface, QString* error,
    ReadFailure* failure)
{
    return DecodePicture(device, QString(), backdrop, surface, error, failure);
}

bool DecodePicture(QIODevice& device, const QString& name, ColorValue backdrop,
    PictureSurface& surface, QString* error, ReadFailure* failure)
{
    PictureSurface result;
    QImage image;
    QSize size;
    try {
        if (ReadQuickPng(device, backdrop, surface, nullptr, &size)) {
            if (failure)
                *failure = {};
            return true;
        }
        if (!ReadImage(device, name, image, error, failure, &result, &size))
            return false;
        const bool inPlace = !result.isNull()
            && image.constBits() == reinterpret_cast<const uchar*>(result.data())
            && image.width() == result.width() && image.height() == result.height()
            && std::size_t(image.bytesPerLine()) == result.bytesPerLine()
            && IsWord32(image.format());
        if (inPlace) {
            // Decoded into the surface: convert each row where it is.
            for (int y = 0; y < result.height(); ++y)
                ConvertRow(image.format(), reinterpret_cast<const uchar*>(result.row(y)),
                    result.row(y), result.width(), {}, backdrop);
            image = QImage();
            surface.takePicture(std::move(result));
        } else {
            // The reader made an image of its own (a top-down BMP is turned over into a copy):
            // the unused surface goes before the conversion makes another.
            result = PictureSurface();
            ImageToSurface(image, backdrop, surface);
        }
    } catch (const std::length_error& e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    } catch (const std::bad_alloc&) {
        if (error) {
            if (!image.isNull())
                size = image.size();
            *error = size.isValid() ? NotEnoughMemoryFor(size.width(), size.height())
                                    : QStringLiteral("not enough memory for this picture");
        }
        return false;
    }
    return true;
}

bool DecodePicture(const QString& path, ColorValue backdrop, PictureSurface& surface,
    QString* error, ReadFailure* failure)
{
    // Uncompressed 24- and 32-bit BMP straight into the surface; anything else through Qt.
    if (ReadPlainBitmap(path, surface, QuickReaderLimitMb(QImageReader::allocationLimit())))
        return true;

    QFile file;
    if (!OpenPictureFile(path, file, error, failure))
        return false;
    return DecodePicture(file, path, backdrop, surface, error, failure);
}
