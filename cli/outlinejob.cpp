#include "cli/outlinejob.h"

#include "core/outlineextras.h"
#include "core/outlinepasses.h"
#include "decode/picturedecoder.h"
#include "export/bitmapwriter.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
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

std::optional<ColorValue> ParseHexColor(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^#([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto channel = [&m](int i) { return std::uint8_t(m.captured(i).toUInt(nullptr, 16)); };
    return MakeColor(channel(1), channel(2), channel(3));
}

bool UsesOutlineExtras(const OutlineOptions& options)
{
    return options.alpha || options.tolerance > 0 || options.thickness > 1 || options.grow
        || options.inside || options.outlineOnly;
}

OutputFormat FormatFor(const QString& output, const OutlineOptions& options)
{
    if (options.format)
        return *options.format;
    return output.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? OutputFormat::Png
                                                                       : OutputFormat::Bmp;
}

namespace {

QRgb Opaque(ColorValue c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }

// PNG through QSaveFile: the new file replaces `output` only once it is complete, so a failure
// leaves no partial file and an existing one as it was (QSaveFile also refuses to replace a file
// that is not writable, as the BMP writer does).
bool SavePng(const QImage& image, const QString& output, QString* error)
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
    QImageWriter writer(&file, "png");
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
    if (!ReadPictureImage(input, image, &why)) {
        *error = QStringLiteral("cannot read picture: %1").arg(why);
        return false;
    }
    const OutputFormat format = FormatFor(output, options);
    try {
        PictureSurface source;
        ImageToSurface(image, kWhite, source);
        const ColorValue background = options.background.value_or(source.getPixel(0, 0));
        QImage argb; // the source with its own alpha, for the shapes by alpha and for PNG
        if (options.alpha || format == OutputFormat::Png) {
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
        if (format == OutputFormat::Bmp) {
            WorkingState state;
            state.ImageWidth = mask.width;
            state.ImageHeight = mask.height;
            state.PixelBuffer.recreate(mask.height, mask.width);
            paint.edge = options.edge;
            paint.background = options.alpha ? kWhite : background;
            ComposeOutline(mask, source.data(), std::size_t(source.width()), paint,
                state.PixelBuffer.data(), std::size_t(mask.width));
            SaveBitmap(state, QFile::encodeName(output).toStdString());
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
        return SavePng(result, output, error);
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
    if (!DecodePicture(input, kWhite, source, &why)) {
        *error = QStringLiteral("cannot read picture: %1").arg(why);
        return false;
    }
    try {
        WorkingState state;
        state.ImageWidth = source.width();
        state.ImageHeight = source.height();
        state.BackgroundColor = options.background.value_or(source.getPixel(0, 0));
        state.EdgeColor = options.edge;
        // Two picture buffers, as in the start command: PixelBuffer is the result's own pixels,
        // and the result is not filled first, since the passes write every pixel.
        PictureSurface result;
        result.resizeForOverwrite(source.width(), source.height());
        state.PixelBuffer.share(result.data(), state.ImageHeight, state.ImageWidth);

        ProgressHost host(progress);
        RunOutlinePasses(state, source, result, host, options.removeCorners);
        SaveBitmap(state, QFile::encodeName(output).toStdString());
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
