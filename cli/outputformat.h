// SPDX-License-Identifier: MIT
#pragma once

#include "cli/formatrows.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The formats the command line writes: "bmp", the exact 24-bit BMP writer of export/, "svg", the
// outline's border as paths (export/svgwriter.h), and every
// other format Qt's image writer has in this build (its plugins decide: "png", "jpeg", "webp",
// "tiff", …). A format is named by Qt's lowercase name; "jpg" and "tif" are the same formats as
// "jpeg" and "tiff". What the program knows of each is its row (cli/formatrows.h).
//
// How a result is written depends on the format: one that keeps transparency gets the source's
// alpha (as PNG does), every other one the picture composed over white, as the BMP.
struct OutputFormat
{
    QByteArray name; // canonical: "jpeg", never "jpg"

    static const OutputFormat Bmp;
    static const OutputFormat Png;
    static const OutputFormat Svg;

    bool operator==(const OutputFormat& other) const { return name == other.name; }
    bool operator!=(const OutputFormat& other) const { return name != other.name; }

    // The format's row; OtherFormatRow() for a format Qt writes that has none.
    const FormatRow& row() const;
    // Whether the format is the path of the outline's border rather than pixels (its row's
    // `path`).
    bool isPath() const { return row().path; }
    // Whether the format keeps the source's alpha, all of it or its fully transparent pixels.
    bool keepsTransparency() const;
    // Why a width × height picture cannot be written as this format without the writer
    // scaling it, failing late or writing a file that cannot be read back, or an empty text;
    // checked before the outline is computed, by the row's limits.
    QString sizeLimit(qint64 width, qint64 height) const;
    // What the format is, for --list-formats (FormatDescription of the row).
    QString description() const;
};

inline const OutputFormat OutputFormat::Bmp { QByteArrayLiteral("bmp") };
inline const OutputFormat OutputFormat::Png { QByteArrayLiteral("png") };
inline const OutputFormat OutputFormat::Svg { QByteArrayLiteral("svg") };

// Every writable format's name as Qt spells it, aliases included ("jpeg" and "jpg"), sorted;
// only "bmp" and "svg" when the picture formats cannot be loaded (cli/formatsloader.h).
QList<QByteArray> WritableFormatNames();

// The format for a name or a file-name extension (either case), or nullopt when this build
// cannot write it. Asks the picture formats only for a name other than "bmp" and "svg"; when they
// cannot be loaded, every name is taken as it is.
std::optional<OutputFormat> FindOutputFormat(const QString& name);

// The formats as --help names them, from the rows: "bmp (the default), png, jpeg (jpg), …, and
// with Qt's extra image format plugins webp, tiff (tif), icns and wbmp".
QString HelpFormatNames();
