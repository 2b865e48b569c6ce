#include "cli/outlinejob.h"

#include "cli/imageoutput.h"
#include "core/outlineextras.h"
#include "core/outlinepasses.h"
#include "decode/picturedecoder.h"
#include "export/bitmapwriter.h"

#include <QImage>
#include <QRegularExpression>
#include <optional>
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

QString CannotWrite(const QString& output, const QString& why)
{
    return QStringLiteral("cannot write %1: %2").arg(OutputLabel(output), why);
}

const char* FormatName(OutputFormat format) { return format == OutputFormat::Png ? "png" : "bmp"; }

// The checks that can fail before the outline is computed: the format's size limits and the
// output itself (a missing folder, a refused target). The output stays open for the result.
std::optional<OutputFile> OpenChecked(
    const QString& output, OutputFormat format, qint64 width, qint64 height, QString* error)
{
    const QString limit = FormatLimit(FormatName(format), width, height);
    if (!limit.isEmpty()) {
        *error = CannotWrite(output, limit);
        return std::nullopt;
    }
    try {
        return OpenOutput(output);
    } catch (const OutputError& e) {
        *error = CannotWrite(output, QString::fromLocal8Bit(e.what()));
        return std::nullopt;
    }
}

// The BMP writer into the open output, then the output committed.
void WriteBmp(const PixelGrid& grid, OutputFile& out)
{
    WriteBitmap(
        grid, [&out](const std::uint8_t* data, std::size_t size) { out.write(data, size); });
    out.commit();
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
    const qint64 margin = options.grow ? options.thickness : 0;
    std::optional<OutputFile> out = OpenChecked(
        output, format, image.width() + 2 * margin, image.height() + 2 * margin, error);
    if (!out)
        return false;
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
            PixelGrid grid(mask.height, mask.width);
            paint.edge = options.edge;
            paint.background = options.alpha ? kWhite : background;
            ComposeOutline(mask, source.data(), std::size_t(source.width()), paint, grid.data(),
                std::size_t(mask.width));
            WriteBmp(grid, *out);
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
        QString cause;
        if (WriteImage(result, "png", *out, &cause))
            return true;
        *error = CannotWrite(output, cause);
        return false;
    } catch (const BitmapError& e) {
        *error = CannotWrite(output, QString::fromLocal8Bit(e.what()));
    } catch (const OutputError& e) {
        *error = CannotWrite(output, QString::fromLocal8Bit(e.what()));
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
    std::optional<OutputFile> out
        = OpenChecked(output, OutputFormat::Bmp, source.width(), source.height(), error);
    if (!out)
        return false;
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
        WriteBmp(state.PixelBuffer, *out);
    } catch (const BitmapError& e) {
        *error = CannotWrite(output, QString::fromLocal8Bit(e.what()));
        return false;
    } catch (const OutputError& e) {
        *error = CannotWrite(output, QString::fromLocal8Bit(e.what()));
        return false;
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("not enough memory for a %1 × %2 picture")
                     .arg(source.width())
                     .arg(source.height());
        return false;
    }
    return true;
}
