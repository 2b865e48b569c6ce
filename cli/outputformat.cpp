// SPDX-License-Identifier: MIT
#include "cli/outputformat.h"

#include "cli/formatsloader.h"
#include "export/bitmapwriter.h"

#include <QStringList>
#include <algorithm>
#include <cstdint>

namespace {

QByteArray Canonical(QByteArray name)
{
    name = name.toLower();
    if (const FormatRow* row
        = FindFormatRow(std::string_view(name.constData(), std::size_t(name.size()))))
        return QByteArray(row->name.data(), qsizetype(row->name.size()));
    return name;
}

QString Words(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Classic TIFF addresses its file with 32-bit offsets, and Qt's writer stores 4 bytes a pixel
// uncompressed; libtiff fails only when the file reaches 4 GiB. Beside the pixels: the headers
// and the strip tables (8 bytes a strip, a strip at least a row).
constexpr qint64 kTiffMostBytes = 0xFFFFFFFF;
constexpr qint64 kTiffFixedBytes = 4096;

QString Shown(const OutputFormat& format)
{
    const std::string_view shown = format.row().shown;
    return shown.empty() ? QString::fromLatin1(format.name.toUpper()) : Words(shown);
}

QString TooLarge(const OutputFormat& format, qint64 width, qint64 height, const QString& most)
{
    return QStringLiteral("a %1 × %2 picture is too large for %3 (%4)")
        .arg(width)
        .arg(height)
        .arg(Shown(format), most);
}

QString CannotBe(const OutputFormat& format, qint64 width, qint64 height)
{
    return QStringLiteral("a %1 × %2 picture cannot be %3 (%4)")
        .arg(width)
        .arg(height)
        .arg(Shown(format), Words(FileLimitWords(format.row().fileLimit)));
}

// Whether the program's own writer takes the size: its sizes and offsets are signed 32-bit.
// Empty when it does, else the refusal.
QString BitmapRefusal(const OutputFormat& format, qint64 width, qint64 height)
{
    bool fits = width <= INT32_MAX && height <= INT32_MAX;
    try {
        if (fits)
            BitmapHeaders(std::int32_t(width), std::int32_t(height));
    } catch (const OutputFailure& e) {
        if (e.kind() != OutputFailure::Kind::Overflow)
            return QString::fromUtf8(e.what()); // the writer's own words
        fits = false;
    }
    if (fits)
        return {};
    return TooLarge(format, width, height, Words(FileLimitWords(FileLimit::BmpFile)));
}

} // namespace

const FormatRow& OutputFormat::row() const
{
    const FormatRow* row
        = FindFormatRow(std::string_view(name.constData(), std::size_t(name.size())));
    return row ? *row : OtherFormatRow();
}

bool OutputFormat::keepsTransparency() const { return row().alpha != FormatAlpha::OverWhite; }

QString OutputFormat::sizeLimit(qint64 width, qint64 height) const
{
    const FormatRow& limits = row();
    const qint64 most = limits.mostSide;
    if (most > 0 && (width > most || height > most)) {
        const QString words = width > most && height > most
            ? QStringLiteral("at most %1 × %1 pixels").arg(most)
            : QStringLiteral("at most %1 pixels %2")
                  .arg(most)
                  .arg(width > most ? QStringLiteral("wide") : QStringLiteral("high"));
        return TooLarge(*this, width, height, words);
    }
    switch (limits.fileLimit) {
    case FileLimit::None:
        break;
    case FileLimit::BmpFile:
        return BitmapRefusal(*this, width, height);
    case FileLimit::TiffFile:
        if (4 * width * height + 8 * height + kTiffFixedBytes > kTiffMostBytes)
            return TooLarge(*this, width, height, Words(FileLimitWords(FileLimit::TiffFile)));
        break;
    case FileLimit::IcnsSquares: {
        const qint64 side = std::max(width, height);
        const bool square = width == height;
        const bool power = side >= 16 && side <= 1024 && (side & (side - 1)) == 0;
        if (!square || !power)
            return CannotBe(*this, width, height);
        break;
    }
    case FileLimit::WbmpSides:
        // Qt's writer drops the last byte of such a size, and no reader takes the file.
        if (width % 128 == 0 || height % 128 == 0)
            return CannotBe(*this, width, height);
        break;
    }
    return {};
}

QString OutputFormat::description() const { return Words(FormatDescription(row())); }

QString HelpFormatNames()
{
    QStringList builtIn;
    QStringList extra;
    for (const FormatRow& row : kFormatRows) {
        QString name = Words(row.name);
        if (!row.alias.empty())
            name += QStringLiteral(" (%1)").arg(Words(row.alias));
        if (&row == &kFormatRows[0])
            name += QStringLiteral(" (the default)");
        (row.extraPlugin ? extra : builtIn).append(name);
    }
    QString names = builtIn.join(QStringLiteral(", "));
    if (!extra.isEmpty()) {
        const QString last = extra.takeLast();
        names += QStringLiteral(", and with Qt's extra image format plugins ")
            + (extra.isEmpty() ? last
                               : extra.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last);
    }
    return names;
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
    // Qt's SVG plugin reads SVG but never writes it: the path is the program's own.
    names.removeAll(QByteArrayLiteral("svg"));
    names.append(QByteArrayLiteral("svg"));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<OutputFormat> FindOutputFormat(const QString& name)
{
    const QByteArray wanted = name.toLower().toLatin1();
    // BMP and SVG are written by the program itself: asking Qt for its writers would load every
    // image plugin, which is most of a small file's run.
    if (wanted == "bmp")
        return OutputFormat::Bmp;
    if (wanted == "svg")
        return OutputFormat::Svg;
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
