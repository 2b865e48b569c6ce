#include "decode/picturedecoder.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace {

// Qt refuses images above 128 MB by default, less than an ordinary 6000 × 6000 photo needs.
// Allow pictures of a few hundred megapixels; the surface and the result double that.
constexpr int kAllocationLimitMb = 2048;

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
    const QImage probe(1, 1, format);
    const qint64 bytes = qint64(size.width()) * size.height() * probe.depth() / 8;
    if (bytes > qint64(QImageReader::allocationLimit()) * 1024 * 1024)
        return {};
    QImage target(size, format);
    if (!target.isNull())
        target.fill(0);
    return target;
}

} // namespace

void ImageToSurface(const QImage& decoded, ColorValue backdrop, PictureSurface& surface)
{
    const QImage image = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    const int height = image.height();
    PictureSurface result(width, height);
    const unsigned br = RedOf(backdrop), bg = GreenOf(backdrop), bb = BlueOf(backdrop);
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        ColorValue* out = result.row(y);
        for (int x = 0; x < width; ++x) {
            const QRgb p = in[x];
            const unsigned a = unsigned(qAlpha(p));
            if (a == 255) {
                out[x] = MakeColor(
                    std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p)));
            } else {
                // Premultiplied source over the backdrop: c + b * (255 - a) / 255, rounded.
                const unsigned k = 255 - a;
                auto over
                    = [k](unsigned c, unsigned b) { return std::uint8_t(c + (b * k + 127) / 255); };
                out[x] = MakeColor(over(unsigned(qRed(p)), br), over(unsigned(qGreen(p)), bg),
                    over(unsigned(qBlue(p)), bb));
            }
        }
    }
    surface.takePicture(std::move(result));
}

bool ReadPictureImage(const QString& path, QImage& image, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (QImageReader::allocationLimit() < kAllocationLimitMb)
        QImageReader::setAllocationLimit(kAllocationLimitMb);

    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("file not found"));
    if (info.isDir())
        return fail(QStringLiteral("is a folder, not a picture file"));

    QImageReader reader(path);
    reader.setAutoTransform(false);
    image = ZeroFilledTarget(reader);
    if (!reader.read(&image) || image.isNull()) {
        const QString why = reader.errorString();
        image = QImage();
        return fail(why.isEmpty() ? QStringLiteral("not a picture Qt can read") : why);
    }
    return true;
}

bool DecodePicture(
    const QString& path, ColorValue backdrop, PictureSurface& surface, QString* error)
{
    QImage image;
    if (!ReadPictureImage(path, image, error))
        return false;
    try {
        ImageToSurface(image, backdrop, surface);
    } catch (const std::bad_alloc&) {
        if (error)
            *error = QStringLiteral("not enough memory for a %1 × %2 picture")
                         .arg(image.width())
                         .arg(image.height());
        return false;
    }
    return true;
}
