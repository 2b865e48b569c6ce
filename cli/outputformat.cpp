// SPDX-License-Identifier: MIT
#include "cli/outputformat.h"

#include "cli/formatsloader.h"

#include <algorithm>

namespace {

// Turns a typed name or file extension into an output format and answers what that format can
// hold. FindOutputFormat lowercases the text, checks it against the writers' list and folds the
// aliases "jpg" and "tif" into "jpeg" and "tiff". The member functions compare `name` with those
// canonical spellings only, so a format built with "jpg" would slip past the JPEG size limit and
// get the wrong description.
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

QString OutputFormat::sizeLimit(qint64 width, qint64 height) const
{
    const qint64 side = std::max(width, height);
    if ((name == "ico" || name == "cur") && side > 256)
        return QStringLiteral("%1 holds at most 256 × 256 pixels, not %2 × %3")
            .arg(QString::fromLatin1(name.toUpper()))
            .arg(width)
            .arg(height);
    if (name == "icns") {
        const bool square = width == height;
        // A power of two has a single bit set, so clearing its lowest bit leaves 0: 64 & 63 is 0
        // and passes, 48 & 47 is 32 and is refused.
        const bool power = side >= 16 && side <= 1024 && (side & (side - 1)) == 0;
        if (!square || !power)
            return QStringLiteral("ICNS holds squares of 16, 32, 64, 128, 256, 512 or 1024 "
                                  "pixels, not %1 × %2")
                .arg(width)
                .arg(height);
    }
    if (name == "webp" && side > 16383)
        return QStringLiteral("WebP holds at most 16383 pixels a side, not %1 × %2")
            .arg(width)
            .arg(height);
    if (name == "jpeg" && side > 65535)
        return QStringLiteral("JPEG holds at most 65535 pixels a side, not %1 × %2")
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
    // Stands before the keepsTransparency() test, which is also true for XPM and would give the
    // general text.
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
    // The result is not checked: if the list stays empty, "bmp" is still added below.
    if (const PictureFormats* formats = LoadedPictureFormats())
        formats->writableFormats(&names);
    for (QByteArray& name : names)
        name = name.toLower();
    if (!names.contains("bmp"))
        names.append(QByteArrayLiteral("bmp"));
    // std::unique drops only neighbouring duplicates, so the names must be sorted first.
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
    // Must come before the load check, which would otherwise accept an empty name as a format.
    if (name.isEmpty())
        return std::nullopt;
    // Without the picture formats nobody can tell: the name is taken, and a file that needs
    // the format fails with the reason they cannot be loaded.
    if (!LoadedPictureFormats())
        return OutputFormat { Canonical(wanted) };
    // Looks up the name as typed, before folding, because the list holds Qt's own spellings,
    // aliases included.
    if (!WritableFormatNames().contains(wanted))
        return std::nullopt;
    return OutputFormat { Canonical(wanted) };
}
