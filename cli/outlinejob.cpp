#include "cli/outlinejob.h"

#include "core/outlineextras.h"
#include "core/outlinepasses.h"
#include "decode/filename.h"
#include "decode/picturedecoder.h"
#include "export/bitmapwriter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <cstring>
#include <stdexcept>

namespace {

class ProgressHost final : public PassHost
{
public:
    explicit ProgressHost(const ProgressSink& sink)
        : sink_(sink)
    { }
    void setCaption(std::string_view text) override
    {
        if (sink_)
            sink_(text);
    }
    void processEvents() override { }
    // Nothing happens at the event-processing points here, so they may all be quiet, unless every
    // progress text is to be printed.
    std::uint64_t takeQuietPoints(std::uint64_t wanted) override { return sink_ ? 0 : wanted; }

private:
    const ProgressSink& sink_;
};

} // namespace

bool UsesOutlineExtras(const OutlineOptions& options)
{
    return options.alpha || options.tolerance > 0 || options.thickness > 1 || options.grow
        || options.inside || options.outlineOnly;
}

OutputFormat FormatFor(const QString& output, const OutlineOptions& options)
{
    if (options.format)
        return *options.format;
    const QString suffix = QFileInfo(output).suffix();
    return FindOutputFormat(suffix).value_or(OutputFormat::Bmp);
}

namespace {

QRgb Opaque(ColorValue c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }

// Standard input whole, in a buffer the decoder may seek in as Qt's readers want to.
bool ReadStandardInput(QByteArray& bytes, QString* why)
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        *why = in.errorString();
        return false;
    }
    bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        *why = in.errorString();
    else if (bytes.isEmpty())
        *why = QStringLiteral("standard input is empty");
    return in.error() == QFileDevice::NoError && !bytes.isEmpty();
}

// The picture of `input` ("-": standard input) as Qt decodes it, alpha kept.
bool ReadInputImage(const QString& input, QImage& image, QString* why)
{
    if (input != kStandardInputName)
        return ReadPictureImage(input, image, why);
    QByteArray bytes;
    if (!ReadStandardInput(bytes, why))
        return false;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadPictureImage(buffer, image, why);
}

// The picture of `input` ("-": standard input) over white.
bool DecodeInput(const QString& input, PictureSurface& surface, QString* why)
{
    if (input != kStandardInputName)
        return DecodePicture(input, kWhite, surface, why);
    QByteArray bytes;
    if (!ReadStandardInput(bytes, why))
        return false;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return DecodePicture(buffer, kWhite, surface, why);
}

// A composed grid of ColorValues as an opaque image, for Qt's writers.
QImage GridImage(const PixelGrid& grid, std::int32_t width, std::int32_t height)
{
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc();
    for (std::int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const ColorValue* in = grid.data() + std::size_t(y) * std::size_t(width);
        for (std::int32_t x = 0; x < width; ++x)
            row[x] = Opaque(in[x]);
    }
    return image;
}

// Any format but BMP through QSaveFile and Qt's writer (WebP lossless): the new file replaces
// `output` only once it is complete, so a failure leaves no partial file and an existing one as it
// was (QSaveFile also refuses to replace a file that is not writable, as the BMP writer does).
bool SaveImage(
    const QImage& image, const OutputFormat& format, const QString& output, QString* error)
{
    // Renaming over a file needs only a writable folder; refuse what writing in place would
    // refuse, as the BMP writer does (a file without any write permission even for root).
    const QFileInfo target(output);
    if (target.exists()) {
        const auto writable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        QString why;
        if (target.isDir())
            why = QStringLiteral("Is a directory");
        else if (!(target.permissions() & writable) || !target.isWritable())
            why = QStringLiteral("Permission denied");
        if (!why.isEmpty()) {
            *error = QStringLiteral("cannot write %1: %2").arg(output, why);
            return false;
        }
    }
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(output, file.errorString());
        return false;
    }
    QImageWriter writer(&file, format.name);
    if (format.name == "webp")
        writer.setQuality(100); // lossless
    if (!writer.write(image)) {
        file.cancelWriting();
        *error = QStringLiteral("cannot write %1: %2").arg(output, writer.errorString());
        return false;
    }
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(output, file.errorString());
        return false;
    }
    return true;
}

// Everything but the plain BMP: the outline from the passes or from the mask-based variants, the
// result composed from the source's pixels, written as BMP or PNG.
bool OutlineFileComposed(const QString& input, const QString& output, const OutlineOptions& options,
    const ProgressSink& progress, QString* error)
{
    QImage image;
    QString why;
    if (!ReadInputImage(input, image, &why)) {
        *error = QStringLiteral("cannot read picture: %1").arg(why);
        return false;
    }
    const OutputFormat format = FormatFor(output, options);
    const qint64 margin = options.grow ? options.thickness : 0;
    const QString limit = format.sizeLimit(image.width() + 2 * margin, image.height() + 2 * margin);
    if (!limit.isEmpty()) {
        *error = QStringLiteral("cannot write %1: %2").arg(output, limit);
        return false;
    }
    try {
        PictureSurface source;
        ImageToSurface(image, kWhite, source);
        const ColorValue background = options.background.value_or(source.getPixel(0, 0));
        QImage argb; // the source with its own alpha, for the shapes by alpha and for PNG
        if (options.alpha || format.keepsTransparency()) {
            argb = image.convertToFormat(QImage::Format_ARGB32);
            if (argb.isNull())
                throw std::bad_alloc();
        }

        OutlineMask mask;
        if (!UsesOutlineExtras(options)) {
            WorkingState state;
            state.ImageWidth = source.width();
            state.ImageHeight = source.height();
            state.BackgroundColor = background;
            state.EdgeColor = options.edge;
            state.PixelBuffer.recreate(state.ImageHeight, state.ImageWidth);
            PictureSurface result(source.width(), source.height());
            ProgressHost host(progress);
            RunOutlinePasses(state, source, result, host, options.removeCorners);
            mask = OutlineFromResult(source, result);
        } else {
            std::vector<std::uint8_t> shapes;
            if (options.alpha) {
                std::vector<std::uint8_t> alpha(
                    std::size_t(argb.width()) * std::size_t(argb.height()));
                std::size_t i = 0;
                for (int y = 0; y < argb.height(); ++y) {
                    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
                    for (int x = 0; x < argb.width(); ++x)
                        alpha[i++] = std::uint8_t(qAlpha(row[x]));
                }
                shapes = ShapesByAlpha(alpha, options.alphaThreshold);
            } else {
                shapes = ShapesByColor(source, background, options.tolerance);
            }
            OutlineRule rule;
            rule.thickness = options.thickness;
            rule.removeCorners = options.removeCorners;
            rule.inside = options.inside;
            rule.grow = options.grow;
            OutlineProgress percent;
            if (progress)
                percent
                    = [&progress](std::int32_t p) { progress(ProgressText(kOutlinePrefix, p)); };
            mask = TraceOutline(shapes, source.width(), source.height(), rule, percent);
        }

        OutlinePaint paint;
        paint.outlineOnly = options.outlineOnly;
        if (!format.keepsTransparency()) {
            WorkingState state;
            state.ImageWidth = mask.width;
            state.ImageHeight = mask.height;
            state.PixelBuffer.recreate(mask.height, mask.width);
            paint.edge = options.edge;
            paint.background = options.alpha ? kWhite : background;
            ComposeOutline(mask, source.data(), std::size_t(source.width()), paint,
                state.PixelBuffer.data(), std::size_t(mask.width));
            if (format != OutputFormat::Bmp)
                return SaveImage(
                    GridImage(state.PixelBuffer, mask.width, mask.height), format, output, error);
            SaveBitmap(state, EncodeFileName(output).toStdString());
            return true;
        }
        paint.edge = Opaque(options.edge);
        if (options.outlineOnly || options.alpha)
            paint.background = 0; // transparent
        else if (options.background)
            paint.background = Opaque(*options.background);
        else
            paint.background = argb.pixel(0, 0);
        QImage result(mask.width, mask.height, QImage::Format_ARGB32);
        if (result.isNull())
            throw std::bad_alloc();
        ComposeOutline(mask, reinterpret_cast<const std::uint32_t*>(argb.constBits()),
            std::size_t(argb.bytesPerLine()) / sizeof(QRgb), paint,
            reinterpret_cast<std::uint32_t*>(result.bits()),
            std::size_t(result.bytesPerLine()) / sizeof(QRgb));
        return SaveImage(result, format, output, error);
    } catch (const BitmapError& e) {
        *error
            = QStringLiteral("cannot write %1: %2").arg(output, QString::fromLocal8Bit(e.what()));
    } catch (const std::length_error&) {
        *error = QStringLiteral("a %1 × %2 picture is too large for this outline")
                     .arg(image.width())
                     .arg(image.height());
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("not enough memory for a %1 × %2 picture")
                     .arg(image.width())
                     .arg(image.height());
    }
    return false;
}

} // namespace

bool OutlineFile(const QString& input, const QString& output, const OutlineOptions& options,
    const ProgressSink& progress, QString* error)
{
    if (UsesOutlineExtras(options) || FormatFor(output, options) != OutputFormat::Bmp)
        return OutlineFileComposed(input, output, options, progress, error);

    PictureSurface source;
    QString why;
    if (!DecodeInput(input, source, &why)) {
        *error = QStringLiteral("cannot read picture: %1").arg(why);
        return false;
    }
    try {
        WorkingState state;
        state.ImageWidth = source.width();
        state.ImageHeight = source.height();
        state.BackgroundColor = options.background.value_or(source.getPixel(0, 0));
        state.EdgeColor = options.edge;
        PictureSurface result(source.width(), source.height());
        state.PixelBuffer.recreate(state.ImageHeight, state.ImageWidth);

        ProgressHost host(progress);
        RunOutlinePasses(state, source, result, host, options.removeCorners);
        SaveBitmap(state, EncodeFileName(output).toStdString());
    } catch (const BitmapError& e) {
        *error
            = QStringLiteral("cannot write %1: %2").arg(output, QString::fromLocal8Bit(e.what()));
        return false;
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("not enough memory for a %1 × %2 picture")
                     .arg(source.width())
                     .arg(source.height());
        return false;
    }
    return true;
}
