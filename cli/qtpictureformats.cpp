// SPDX-License-Identifier: MIT
#include "cli/qtpictureformats.h"

#include "decode/picturedecoder.h"
#include "decode/pngreader.h"

#include <QBuffer>
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <stdexcept>

namespace {

// The sink as the device Qt's image writer writes into. It keeps the errno of a failed write,
// which the image writer itself reduces to "Unknown error". A file may be seeked (some formats go
// back to fill in offsets); a stream is sequential.
class SinkDevice final : public QIODevice
{
public:
    explicit SinkDevice(const EncodeSink& sink)
        : sink_(sink)
    {
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return sink_.sequential; }
    // How far the file reaches: writers that seek from the end (TIFF) need it.
    qint64 size() const override { return isSequential() ? 0 : end_; }
    int errorNumber() const { return errno_; }
    const QString& failure() const { return failure_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (!sink_.write(sink_.context, pos(), data, size, &errno_, &failure_)) {
            setErrorString(failure_);
            return -1;
        }
        end_ = std::max(end_, pos() + size);
        return size;
    }

private:
    const EncodeSink& sink_;
    qint64 end_ = 0; // the furthest byte written
    int errno_ = 0;
    QString failure_;
};

void Prepare() noexcept { RaiseReaderAllocationLimit(); }

// libtiff prints its warnings and errors straight to standard error unless it is given handlers,
// and Qt's TIFF plugin gives it none: such lines would name no file. Passed on as Qt's warnings
// they reach the message handler of the program, which knows the file each thread works on.
// libtiff comes with the plugin, loaded on the first TIFF, so the handlers are set then.
using TiffHandler = void (*)(const char* module, const char* format, va_list arguments);

void PassOn(const char* kind, const char* module, const char* format, va_list arguments)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (module && *module)
        qWarning("libtiff %s: %s: %s", kind, module, text);
    else
        qWarning("libtiff %s: %s", kind, text);
}

void TiffWarning(const char* module, const char* format, va_list arguments)
{
    PassOn("warning", module, format, arguments);
}

void TiffError(const char* module, const char* format, va_list arguments)
{
    PassOn("error", module, format, arguments);
}

// Process-wide: libtiff's message handlers are plain functions, one pair for the whole process,
// set once.
struct ProcessWide
{
    std::atomic<bool> tiffRouted { false };
    std::mutex tiffRouting;
};
ProcessWide processWide;

// Once libtiff is loaded: its messages through TiffWarning and TiffError.
void RouteTiffMessages()
{
    if (processWide.tiffRouted.load(std::memory_order_acquire))
        return;
    const std::lock_guard lock(processWide.tiffRouting);
    if (processWide.tiffRouted.load(std::memory_order_relaxed))
        return;
    for (const char* library : { "libtiff.so.6", "libtiff.so.5" }) {
        void* tiff = ::dlopen(library, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        if (!tiff)
            continue;
        using SetHandler = TiffHandler (*)(TiffHandler);
        const auto setWarning
            = reinterpret_cast<SetHandler>(::dlsym(tiff, "TIFFSetWarningHandler"));
        const auto setError = reinterpret_cast<SetHandler>(::dlsym(tiff, "TIFFSetErrorHandler"));
        if (setWarning && setError) {
            setWarning(TiffWarning);
            setError(TiffError);
            processWide.tiffRouted.store(true, std::memory_order_release);
        }
        ::dlclose(tiff);
        return;
    }
}

// Before a file is read: when it is a TIFF, the plugin (and with it libtiff) is loaded first
// and its messages routed, so that none of them goes out before.
void PrepareReaderFor(QIODevice& device)
{
    if (processWide.tiffRouted.load(std::memory_order_acquire))
        return;
    const QByteArray head = device.peek(4);
    const bool tiff = head == QByteArrayLiteral("II*\0") || head == QByteArrayLiteral("MM\0*")
        || head == QByteArrayLiteral("II+\0") || head == QByteArrayLiteral("MM\0+");
    if (!tiff)
        return;
    QImageReader(&device, "tiff").canRead(); // loads the plugin; reads nothing
    RouteTiffMessages();
}

bool WritableFormats(QList<QByteArray>* names) noexcept
{
    try {
        *names = QImageWriter::supportedImageFormats();
        return true;
    } catch (...) {
        return false;
    }
}

bool ReadableFormats(QList<QByteArray>* names) noexcept
{
    try {
        *names = QImageReader::supportedImageFormats();
        return true;
    } catch (...) {
        return false;
    }
}

QSize HeaderSize(QIODevice& device, const QString& name) noexcept
{
    try {
        // A PNG the quick reader takes is read by it whatever the name (Read, Decode), so its
        // IHDR is the size. Asking Qt's reader would take Qt's one plugin-loader lock four times
        // a file (the format lists, the content's format, the named reader, the size), the main
        // wait of a batch of small PNGs on many jobs.
        if (PngReader png(device); png.takes()) {
            const QSize size(png.width(), png.height());
            png.putBack();
            return size;
        }
        PrepareReaderFor(device);
        return PictureHeaderSize(device, name);
    } catch (...) {
        return {};
    }
}

std::int64_t DecodingBytes(QIODevice& device, bool intoSurface) noexcept
{
    try {
        PrepareReaderFor(device);
        return DecodingBytesPerPixel(device, intoSurface);
    } catch (...) {
        return -1;
    }
}

QString NoMemoryText() { return QStringLiteral("not enough memory for this picture"); }

FormatsResult Decode(QIODevice& device, const QString& name, ColorValue backdrop,
    PictureSurface* surface, QString* error) noexcept
{
    try {
        PrepareReaderFor(device);
        return DecodePicture(device, name, backdrop, *surface, error) ? FormatsResult::Done
                                                                      : FormatsResult::Failed;
    } catch (...) {
        *error = NoMemoryText();
        return FormatsResult::Failed;
    }
}

FormatsResult Read(QIODevice& device, const QString& name, bool alpha, const ReadContinue& next,
    DecodedPicture* picture, QString* error) noexcept
{
    try {
        // A PNG the quick reader takes goes straight into the picture's buffers.
        if (ReadQuickPng(
                device, kWhite, picture->source, alpha ? &picture->argb : nullptr, &picture->size))
            return next.proceed(next.context, picture->size) ? FormatsResult::Done
                                                             : FormatsResult::Stopped;
        QImage image;
        PrepareReaderFor(device);
        if (!ReadPictureImage(device, name, image, error))
            return FormatsResult::Failed;
        picture->size = image.size();
        if (!next.proceed(next.context, image.size()))
            return FormatsResult::Stopped;
        ImageToSurface(image, kWhite, picture->source);
        // An image without alpha has the surface's pixels, opaque: no copy beside it.
        if (alpha && image.hasAlphaChannel()) {
            QImage argb = image.convertToFormat(QImage::Format_ARGB32);
            image = QImage();
            if (argb.isNull())
                return FormatsResult::NoMemory;
            const std::size_t width = std::size_t(argb.width());
            picture->argb.reset(new std::uint32_t[width * std::size_t(argb.height())]);
            for (int y = 0; y < argb.height(); ++y)
                std::memcpy(picture->argb.get() + std::size_t(y) * width, argb.constScanLine(y),
                    width * sizeof(std::uint32_t));
        }
        return FormatsResult::Done;
    } catch (const std::length_error&) {
        return FormatsResult::TooLarge;
    } catch (...) {
        return FormatsResult::NoMemory;
    }
}

// Qt's icon writer copies the rows of the AND mask whole, with the bits past the picture's width
// as its mask image left them: whatever the heap held. Those bits mean nothing to a reader, so
// they are cleared in the written icon, which then has the same bytes on every run. Icons are
// written in memory first for that (they are at most 256 × 256).
void ClearIconMaskPadding(QByteArray& icon)
{
    auto* bytes = reinterpret_cast<uchar*>(icon.data());
    const qsizetype size = icon.size();
    auto get16 = [&](qsizetype at) { return at + 2 <= size ? bytes[at] | bytes[at + 1] << 8 : -1; };
    auto get32 = [&](qsizetype at) -> qint64 {
        return at + 4 <= size ? qint64(bytes[at]) | qint64(bytes[at + 1]) << 8
                | qint64(bytes[at + 2]) << 16 | qint64(bytes[at + 3]) << 24
                              : -1;
    };
    constexpr qsizetype kDirectory = 6, kEntry = 16, kInfoHeader = 40;
    const int count = get16(4);
    for (int i = 0; i < count; ++i) {
        const qint64 at = get32(kDirectory + i * kEntry + 12);
        if (at < 0 || get32(at) != kInfoHeader)
            continue; // not a bitmap entry (a PNG one has no mask)
        const qint64 width = get32(at + 4);
        const qint64 height = get32(at + 8) / 2; // the colour rows and the mask rows
        const int bits = get16(at + 14);
        const qint64 used = get32(at + 32);
        if (width <= 0 || width > 256 || height <= 0 || height > 256 || bits <= 0 || bits > 32)
            continue;
        const qint64 palette = bits <= 8 ? 4 * (used > 0 ? used : qint64(1) << bits) : 0;
        const qint64 colorStride = (width * bits + 31) / 32 * 4;
        const qint64 maskStride = (width + 31) / 32 * 4;
        const qint64 mask = at + kInfoHeader + palette + colorStride * height;
        if (mask + maskStride * height > size)
            continue;
        for (qint64 y = 0; y < height; ++y) {
            uchar* row = bytes + mask + y * maskStride;
            if (width % 8 != 0)
                row[width / 8] &= uchar(0xFF << (8 - width % 8));
            std::fill(row + (width + 7) / 8, row + maskStride, uchar(0));
        }
    }
}

// The row's settings, only those it sets: the others stay as each of Qt's writers defaults them.
void Apply(const WriterSettings& settings, QImageWriter& writer)
{
    if (settings.quality >= 0)
        writer.setQuality(settings.quality);
    if (settings.compression >= 0)
        writer.setCompression(settings.compression);
    if (!settings.subType.empty())
        writer.setSubType(QByteArray(settings.subType.data(), qsizetype(settings.subType.size())));
    if (settings.optimizedWrite)
        writer.setOptimizedWrite(true);
    if (settings.progressiveScanWrite)
        writer.setProgressiveScanWrite(true);
}

FormatsResult Encode(const EncodePixels& pixels, const QByteArray& format,
    const WriterSettings& settings, const EncodeSink& sink, QString* error) noexcept
{
    try {
        const QImage image(reinterpret_cast<const uchar*>(pixels.data), pixels.width, pixels.height,
            qsizetype(pixels.width) * qsizetype(sizeof(std::uint32_t)),
            pixels.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // A stream cannot seek, which some writers need (TIFF writes its directory at the end
        // and goes back to point at it): for a stream the file is made in memory first.
        const bool icon = format == "ico" || format == "cur";
        const bool inMemory = sink.sequential || icon;
        QBuffer memory;
        SinkDevice device(sink);
        if (inMemory)
            memory.open(QIODevice::WriteOnly);
        QImageWriter writer(inMemory ? static_cast<QIODevice*>(&memory) : &device, format);
        Apply(settings, writer);
        if (format == "tiff" && writer.canWrite()) // loads the plugin and libtiff
            RouteTiffMessages();
        // A write that failed fails the file also when the writer goes on to report success,
        // as Qt's TIFF writer does when its last strip cannot be written.
        if (!writer.write(image) || device.errorNumber() != 0) {
            *error = device.errorNumber() != 0 ? device.failure() : writer.errorString();
            return FormatsResult::Failed;
        }
        if (inMemory) {
            if (icon)
                ClearIconMaskPadding(memory.buffer());
            int errorNumber = 0;
            if (!sink.write(sink.context, 0, memory.data().constData(), memory.data().size(),
                    &errorNumber, error))
                return FormatsResult::Failed;
        }
        return FormatsResult::Done;
    } catch (...) {
        return FormatsResult::NoMemory;
    }
}

} // namespace

const PictureFormats& QtPictureFormats()
{
    static const PictureFormats formats = [] {
        PictureFormats f;
        f.prepare = Prepare;
        f.writableFormats = WritableFormats;
        f.readableFormats = ReadableFormats;
        f.headerSize = HeaderSize;
        f.decodingBytesPerPixel = DecodingBytes;
        f.decode = Decode;
        f.read = Read;
        f.encode = Encode;
        return f;
    }();
    return formats;
}
