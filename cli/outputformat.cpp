// SPDX-License-Identifier: MIT
#include "cli/outputformat.h"

#include "cli/formatsloader.h"
#include "export/bitmapwriter.h"

#include <algorithm>
#include <cstdint>

namespace {

QByteArray Canonical(QByteArray name)
{
    name = name.toLower();
    if (name == "jpg")
        return QByteArrayLiteral("jpeg");
    if (name == "tif")
        return QByteArrayLiteral("tiff");
    return name;
}

} // namespace

bool OutputFormat::keepsTransparency() const
{
    static const QList<QByteArray> withAlpha
        = { "png", "webp", "tiff", "ico", "cur", "icns", "xpm" };
    return withAlpha.contains(name);
}

namespace {

// The largest width and height each format takes, as measured here by writing pictures with
// Qt's writers and reading them back with Qt's readers (Qt 6.4, Debian 12).
struct SideLimit
{
    const char* name;
    qint64 most;
};
constexpr SideLimit kSideLimits[] = {
    // Qt's writer scales a larger picture down to fit.
    { "ico", 256 },
    { "cur", 256 },
    // libwebp's own limit: Qt's writer refuses more.
    { "webp", 16383 },
    // Written, but Qt's readers refuse more.
    { "ppm", 32767 },
    { "pgm", 32767 },
    { "pbm", 32767 },
    { "xbm", 32767 },
    { "xpm", 32767 },
    // libjpeg's limit: Qt's writer refuses more.
    { "jpeg", 65500 },
    // libpng's limit, when writing and when reading.
    { "png", 1000000 },
    // Qt's reader takes a size of at most four 7-bit bytes.
    { "wbmp", (qint64(1) << 28) - 1 },
};

// Classic TIFF addresses its file with 32-bit offsets, and Qt's writer stores 4 bytes a pixel
// uncompressed; libtiff fails only when the file reaches 4 GiB. Beside the pixels: the headers
// and the strip tables (8 bytes a strip, a strip at least a row).
constexpr qint64 kTiffMostBytes = 0xFFFFFFFF;
constexpr qint64 kTiffFixedBytes = 4096;

QString Shown(const QByteArray& name)
{
    return name == "webp" ? QStringLiteral("WebP") : QString::fromLatin1(name.toUpper());
}

QString TooLarge(const QByteArray& name, qint64 width, qint64 height, const QString& most)
{
    return QStringLiteral("a %1 × %2 picture is too large for %3 (%4)")
        .arg(width)
        .arg(height)
        .arg(Shown(name), most);
}

} // namespace

QString OutputFormat::sizeLimit(qint64 width, qint64 height) const
{
    for (const SideLimit& limit : kSideLimits) {
        if (name != limit.name || (width <= limit.most && height <= limit.most))
            continue;
        const QString most = width > limit.most && height > limit.most
            ? QStringLiteral("at most %1 × %1 pixels").arg(limit.most)
            : QStringLiteral("at most %1 pixels %2")
                  .arg(limit.most)
                  .arg(width > limit.most ? QStringLiteral("wide") : QStringLiteral("high"));
        return TooLarge(name, width, height, most);
    }
    if (name == "bmp") {
        // The program's own writer decides: its sizes and offsets are signed 32-bit.
        bool fits = width <= INT32_MAX && height <= INT32_MAX;
        try {
            if (fits)
                BitmapHeaders(std::int32_t(width), std::int32_t(height));
        } catch (const OutputFailure& e) {
            if (e.kind() != OutputFailure::Kind::Overflow)
                return QString::fromUtf8(e.what()); // the writer's own words
            fits = false;
        }
        if (!fits)
            return TooLarge(name, width, height, QStringLiteral("at most 2 GiB in one file"));
    }
    if (name == "tiff" && 4 * width * height + 8 * height + kTiffFixedBytes > kTiffMostBytes)
        return TooLarge(name, width, height, QStringLiteral("at most 4 GiB, 4 bytes a pixel"));
    if (name == "icns") {
        const qint64 side = std::max(width, height);
        const bool square = width == height;
        const bool power = side >= 16 && side <= 1024 && (side & (side - 1)) == 0;
        if (!square || !power)
            return QStringLiteral("a %1 × %2 picture cannot be ICNS (only squares of 16, 32, 64, "
                                  "128, 256, 512 or 1024 pixels)")
                .arg(width)
                .arg(height);
    }
    // Qt's writer drops the last byte of such a size, and no reader takes the file.
    if (name == "wbmp" && (width % 128 == 0 || height % 128 == 0))
        return QStringLiteral("a %1 × %2 picture cannot be WBMP (Qt's WBMP writer stores a width "
                              "or height that is a multiple of 128 wrongly)")
            .arg(width)
            .arg(height);
    return {};
}

QString OutputFormat::description() const
{
    if (name == "bmp")
        return QStringLiteral("24-bit BMP, exact (the default)");
    if (name == "jpeg")
        return QStringLiteral("lossy, over white");
    if (name == "webp")
        return QStringLiteral("lossless, keeps transparency");
    if (name == "xpm")
        return QStringLiteral("keeps fully transparent pixels");
    if (name == "pbm" || name == "xbm" || name == "wbmp")
        return QStringLiteral("black and white, over white");
    if (name == "pgm")
        return QStringLiteral("grey, over white");
    if (keepsTransparency())
        return QStringLiteral("keeps transparency");
    return QStringLiteral("over white");
}

QList<QByteArray> WritableFormatNames()
{
    QList<QByteArray> names;
    if (const PictureFormats* formats = LoadedPictureFormats())
        formats->writableFormats(&names);
    for (QByteArray& name : names)
        name = name.toLower();
    if (!names.contains("bmp"))
        names.append(QByteArrayLiteral("bmp"));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<OutputFormat> FindOutputFormat(const QString& name)
{
    const QByteArray wanted = name.toLower().toLatin1();
    // BMP is written by the program itself: asking Qt for its writers would load every image
    // plugin, which is most of a small file's run.
    if (wanted == "bmp")
        return OutputFormat::Bmp;
    if (name.isEmpty())
        return std::nullopt;
    // Without the picture formats nobody can tell: the name is taken, and a file that needs
    // the format fails with the reason they cannot be loaded.
    if (!LoadedPictureFormats())
        return OutputFormat { Canonical(wanted) };
    if (!WritableFormatNames().contains(wanted))
        return std::nullopt;
    return OutputFormat { Canonical(wanted) };
}
