// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The formats the command line writes: "bmp", the exact 24-bit BMP writer of export/, and every
// other format Qt's image writer has in this build (its plugins decide: "png", "jpeg", "webp",
// "tiff", …). A format is named by Qt's lowercase name; "jpg" and "tif" are the same formats as
// "jpeg" and "tiff".
//
// How a result is written depends on the format: one that keeps transparency gets the source's
// alpha (as PNG does), every other one the picture composed over white, as the BMP.
struct OutputFormat
{
    QByteArray name; // canonical: "jpeg", never "jpg"

    static const OutputFormat Bmp;
    static const OutputFormat Png;

    bool operator==(const OutputFormat& other) const { return name == other.name; }
    bool operator!=(const OutputFormat& other) const { return name != other.name; }

    // PNG, WebP, TIFF, ICO, CUR and ICNS keep any alpha; XPM keeps fully transparent pixels.
    bool keepsTransparency() const;
    // Why a width × height picture cannot be written as this format without the writer
    // scaling it, failing late or writing a file that cannot be read back, or an empty text;
    // checked before the outline is computed. The one list of the formats' size limits: ICO
    // and CUR hold at most 256 pixels a side, WebP 16383, PPM, PGM, PBM, XBM and XPM 32767,
    // JPEG 65500, PNG 1,000,000, WBMP 2^28 - 1 and no multiple of 128, ICNS only squares of 16,
    // 32, …, 1024, TIFF 4 GiB (4 bytes a pixel) and the BMP 2 GiB.
    QString sizeLimit(qint64 width, qint64 height) const;
    // What the format is, for --list-formats ("exact 24-bit BMP", "keeps transparency", …).
    QString description() const;
};

inline const OutputFormat OutputFormat::Bmp { QByteArrayLiteral("bmp") };
inline const OutputFormat OutputFormat::Png { QByteArrayLiteral("png") };

// Every writable format's name as Qt spells it, aliases included ("jpeg" and "jpg"), sorted;
// only "bmp" when the picture formats cannot be loaded (cli/formatsloader.h).
QList<QByteArray> WritableFormatNames();

// The format for a name or a file-name extension (either case), or nullopt when this build
// cannot write it. Asks the picture formats only for a name other than "bmp"; when they cannot
// be loaded, every name is taken as it is.
std::optional<OutputFormat> FindOutputFormat(const QString& name);
