// SPDX-License-Identifier: MIT
#include "cli/outlinejob.h"

#include "cli/imageoutput.h"
#include "core/outlineextras.h"
#include "core/passes/outlinepicture.h"
#include "core/passes/progress.h"
#include "decode/picturedecoder.h"
#include "decode/picturememory.h"
#include "export/bitmapwriter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <optional>
#include <stdexcept>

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

QString CannotWrite(const QString& output, const QString& why)
{
    return QStringLiteral("cannot write %1: %2").arg(OutputLabel(output), why);
}

// The checks that can fail before the outline is computed: the format's size limits and the
// output itself (a missing folder, a refused target). The output stays open for the result.
std::optional<OutputFile> OpenChecked(
    const QString& output, const OutputFormat& format, qint64 width, qint64 height, QString* error)
{
    QString limit = FormatLimit(format.name, width, height);
    if (limit.isEmpty())
        limit = format.sizeLimit(width, height);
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

// Whether the commit of `out` is left to the caller: only a file target's, when asked for.
bool Defers(const OutputFile& out, const std::optional<OutputFile>* uncommitted)
{
    return uncommitted && out.target() != OutputFile::Target::Stream;
}

// A composed result through Qt's image writer into the open output, then committed (or handed to
// `*uncommitted`).
bool WriteComposed(const QImage& image, const OutputFormat& format, const QString& output,
    std::optional<OutputFile>& out, QString* error, std::optional<OutputFile>* uncommitted)
{
    QString cause;
    const bool defer = Defers(*out, uncommitted);
    if (WriteImage(image, format.name, *out, &cause, !defer)) {
        if (defer)
            uncommitted->emplace(std::move(*out));
        return true;
    }
    *error = CannotWrite(output, cause);
    return false;
}

// The BMP writer into the open output, then the output committed (or handed to `*uncommitted`).
void WriteBmp(
    ConstPixelView grid, std::optional<OutputFile>& out, std::optional<OutputFile>* uncommitted)
{
    WriteBitmap(
        grid, [&out](const std::uint8_t* data, std::size_t size) { out->write(data, size); });
    if (Defers(*out, uncommitted))
        uncommitted->emplace(std::move(*out));
    else
        out->commit();
}

// Everything but the plain BMP: the outline from the passes or from the mask-based variants, the
// result composed from the source's pixels, written as BMP or PNG.
bool OutlineFileComposed(const QString& input, const QString& output, const OutlineOptions& options,
    const ProgressSink& progress, QString* error, std::optional<OutputFile>* uncommitted)
{
    QImage image;
    QString why;
    if (!ReadInputImage(input, image, &why)) {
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
        if (options.alpha || format.keepsTransparency()) {
            argb = image.convertToFormat(QImage::Format_ARGB32);
            if (argb.isNull())
                throw std::bad_alloc();
        }

        OutlineMask mask;
        if (!UsesOutlineExtras(options)) {
            const PixelGrid result = OutlinePicture(
                source, { background, options.edge, options.removeCorners }, progress);
            mask = OutlineFromResult(source.pixels(), result);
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
            PixelGrid grid({ .width = mask.width, .height = mask.height });
            paint.edge = options.edge;
            paint.background = options.alpha ? kWhite : background;
            ComposeOutline(mask, source.data(), std::size_t(source.width()), paint, grid.data(),
                std::size_t(mask.width));
            if (format == OutputFormat::Bmp) {
                WriteBmp(grid, out, uncommitted);
                return true;
            }
            return WriteComposed(
                GridImage(grid, mask.width, mask.height), format, output, out, error, uncommitted);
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
        return WriteComposed(result, format, output, out, error, uncommitted);
    } catch (const BitmapError& e) {
        *error = CannotWrite(output, QString::fromLocal8Bit(e.what()));
    } catch (const OutputError& e) {
        *error = CannotWrite(output, QString::fromLocal8Bit(e.what()));
    } catch (const std::length_error&) {
        *error = QStringLiteral("a %1 × %2 picture is too large for this outline")
                     .arg(image.width())
                     .arg(image.height());
    } catch (const std::bad_alloc&) {
        *error = NotEnoughMemoryFor(image.width(), image.height());
    }
    return false;
}

} // namespace

bool OutlineFile(const QString& input, const QString& output, const OutlineOptions& options,
    const ProgressSink& progress, QString* error, std::optional<OutputFile>* uncommitted)
{
    if (uncommitted)
        uncommitted->reset();
    if (UsesOutlineExtras(options) || FormatFor(output, options) != OutputFormat::Bmp)
        return OutlineFileComposed(input, output, options, progress, error, uncommitted);

    PictureSurface source;
    QString why;
    if (!DecodeInput(input, source, &why)) {
        *error = QStringLiteral("cannot read picture: %1").arg(why);
        return false;
    }
    std::optional<OutputFile> out
        = OpenChecked(output, OutputFormat::Bmp, source.width(), source.height(), error);
    if (!out)
        return false;
    try {
        const ColorValue background = options.background.value_or(source.getPixel(0, 0));
        const PixelGrid result
            = OutlinePicture(source, { background, options.edge, options.removeCorners }, progress);
        WriteBmp(result, out, uncommitted);
    } catch (const BitmapError& e) {
        *error = CannotWrite(output, QString::fromLocal8Bit(e.what()));
        return false;
    } catch (const OutputError& e) {
        *error = CannotWrite(output, QString::fromLocal8Bit(e.what()));
        return false;
    } catch (const std::bad_alloc&) {
        *error = NotEnoughMemoryFor(source.width(), source.height());
        return false;
    }
    return true;
}

bool CommitOutput(OutputFile& out, const QString& output, QString* error)
{
    try {
        out.commit();
        return true;
    } catch (const OutputError& e) {
        *error = CannotWrite(output, QString::fromLocal8Bit(e.what()));
        return false;
    }
}
