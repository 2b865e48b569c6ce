// SPDX-License-Identifier: MIT
#include "decode/picturedecoder.h"

#include "core/largealloc.h"
#include "decode/giffirstframe.h"
#include "decode/picturememory.h"
#include "decode/plainbitmap.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Enough of a GIF's start to reach its first frame's descriptor behind a full global colour table
// and the usual extensions.
constexpr qint64 kGifHeaderPeek = 64 * 1024;
// Enough of a file's start for the other readers' headers (a JPEG's size comes after its EXIF
// data, which may hold a thumbnail).
constexpr qint64 kHeaderPeek = 256 * 1024;

// Some decoders leave pixels unwritten and report success: the BMP reader skips them on RLE delta
// escapes and a missing end-of-bitmap, and stops early in a truncated file. They decode into the
// image they are given when its size and format fit, so hand them one that is already zero (colour
// index 0, or black): skipped pixels then come out the same on every load instead of as whatever
// the memory held. Only within the reader's allocation limit, which the reader enforces itself.
QImage ZeroFilledTarget(QImageReader& reader)
{
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    if (!size.isValid() || size.isEmpty() || format == QImage::Format_Invalid)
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
    Block* block = nullptr;
    try {
        block = new Block { nullptr, std::size_t(bytes) };
        block->memory = AllocateZeroed(block->bytes);
        PrefaultInParallel(block->memory, block->bytes);
    } catch (const std::bad_alloc&) {
        delete block;
        return {};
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
        ReleaseZeroed(block->memory, block->bytes);
        delete block;
    }
    return target;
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

} // namespace

void RaiseReaderAllocationLimit()
{
    if (QImageReader::allocationLimit() < kReaderAllocationLimitMb)
        QImageReader::setAllocationLimit(kReaderAllocationLimitMb);
}

namespace {

// Reads the first image from `device` into `image`. With `into`, a picture of 32 bits per pixel is
// decoded straight into the (zeroed) memory of that surface when the reader allows it.
bool ReadImage(
    QIODevice& device, QImage& image, QString* error, PictureSurface* into, QSize* seen = nullptr)
{
    auto fail = [error](const QString& reason) {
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
    {
        QImageReader reader(source);
        reader.setAutoTransform(false);
        const QSize size = reader.size();
        if (seen && size.isValid())
            *seen = size;
        const qint64 bytes = qint64(size.width()) * size.height() * 4;
        if (into && IsWord32(reader.imageFormat()) && size.isValid() && !size.isEmpty()
            && bytes <= qint64(QImageReader::allocationLimit()) * 1024 * 1024) {
            into->resizeForOverwrite(size.width(), size.height()); // fresh, so zero
            // Qt's readers fill the rows one after another on this thread.
            PrefaultInParallel(into->data(), into->bytesPerLine() * std::size_t(size.height()));
            image = QImage(reinterpret_cast<uchar*>(into->data()), size.width(), size.height(),
                qsizetype(into->bytesPerLine()), reader.imageFormat());
        } else {
            image = ZeroFilledTarget(reader);
        }
        if (!reader.read(&image) || image.isNull()) {
            const QString why = reader.errorString();
            image = QImage();
            return fail(why.isEmpty() ? QStringLiteral("not a picture Qt can read") : why);
        }
    }
    if (!gifBytes.isEmpty())
        GifFirstFrame(gifBytes).fix(image);
    return true;
}

} // namespace

// One pass from the decoded rows into the surface for the usual formats; anything else goes
// through Qt's conversion to premultiplied ARGB first. The results are the same either way.
void ImageToSurface(const QImage& decoded, ColorValue backdrop, PictureSurface& surface)
{
    const int width = decoded.width();
    const int height = decoded.height();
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
    return PictureFileHeaderSize(path, [](QIODevice& device) { return PictureHeaderSize(device); });
}

QSize PictureHeaderSize(QIODevice& device)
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
        size = QImageReader(&buffer).size();
    } else {
        const qint64 at = device.pos();
        size = QImageReader(&device).size();
        device.seek(at);
    }
    return size.isValid() && !size.isEmpty() ? size : QSize();
}

bool ReadPictureImage(QIODevice& device, QImage& image, QString* error)
{
    return ReadImage(device, image, error, nullptr);
}

bool ReadPictureImage(const QString& path, QImage& image, QString* error)
{
    QFile file;
    if (!OpenPictureFile(path, file, error))
        return false;
    return ReadImage(file, image, error, nullptr);
}

bool DecodePicture(QIODevice& device, ColorValue backdrop, PictureSurface& surface, QString* error)
{
    PictureSurface result;
    QImage image;
    QSize size;
    try {
        if (!ReadImage(device, image, error, &result, &size))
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
            ImageToSurface(image, backdrop, surface);
        }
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

bool DecodePicture(
    const QString& path, ColorValue backdrop, PictureSurface& surface, QString* error)
{
    // Uncompressed 24- and 32-bit BMP straight into the surface; anything else through Qt.
    if (ReadPlainBitmap(path, surface, QuickReaderLimitMb(QImageReader::allocationLimit())))
        return true;

    QFile file;
    if (!OpenPictureFile(path, file, error))
        return false;
    return DecodePicture(file, backdrop, surface, error);
}
