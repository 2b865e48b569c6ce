// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The output formats of the command line, one row each: everything the program knows of a
// format. The size checks and what a result keeps of the source's alpha (cli/outputformat.h), the
// settings Qt's writer gets (through the picture formats' encode, cli/pictureformats.h), --help,
// --list-formats and the manual's FORMATS section (made from these rows when the program is
// built, docs/man/) all read them; a new setting of a format is a change of its row alone.
//
// Which of them can be written is Qt's to say at run time (its plugins: WebP, TIFF, ICNS and WBMP
// come with qt6-image-formats-plugins); a format Qt writes that has no row here is written with
// Qt's defaults, over white and without a limit (OtherFormatRow()). Standard C++ only, so that
// the manual's generator needs no Qt.

// What a written file keeps of the source's alpha; without it the picture is composed over white.
enum class FormatAlpha {
    OverWhite,
    Kept,
    FullyTransparentOnly, // a pixel is either transparent or opaque (XPM)
};

// A limit beyond the largest side; the rules themselves are in OutputFormat::sizeLimit.
enum class FileLimit {
    None,
    BmpFile, // the program's own writer: signed 32-bit sizes and offsets, 2 GiB in one file
    TiffFile, // classic TIFF's 32-bit offsets over 4 bytes a pixel uncompressed: 4 GiB
    IcnsSquares, // only squares of 16, 32, …, 1024 pixels
    WbmpSides, // Qt's writer stores a side that is a multiple of 128 wrongly
};

// What Qt's image writer is told, by QImageWriter's setters of the same names; -1, empty or false
// leave Qt's own default.
struct WriterSettings
{
    int quality = -1;
    int compression = -1;
    std::string_view subType {};
    bool optimizedWrite = false;
    bool progressiveScanWrite = false;
};

struct FormatRow
{
    std::string_view name; // Qt's lowercase name, the canonical one
    // The same format by another name ("jpg"); the names are the file-name extensions too, in
    // either case.
    std::string_view alias {};
    std::string_view shown {}; // in messages ("WebP"); empty: the name in capitals
    std::string_view nature {}; // what the pixels become, for --list-formats ("lossy", "grey")
    FormatAlpha alpha = FormatAlpha::OverWhite;
    // The largest width and height, measured by writing pictures with Qt's writers and reading
    // them back with Qt's readers (Qt 6.4, Debian 12); 0: no such limit.
    std::int64_t mostSide = 0;
    FileLimit fileLimit = FileLimit::None;
    WriterSettings writer {};
    // What the format's encoder holds of its own while it writes, in bytes a pixel of the
    // picture (the memory a file is admitted with, cli/outlinejob.cpp).
    std::int64_t encoderBytesPerPixel = 0;
    bool extraPlugin = false; // comes with qt6-image-formats-plugins, not with QtGui itself
    // Written by the program's own path writer (export/svgwriter.h) as the border of the shapes
    // and their outline, not as pixels: no alpha, no colours but the edge colour's fill.
    bool path = false;
};

// The first row is the default format. Listed in --help in this order.
inline constexpr FormatRow kFormatRows[] = {
    { .name = "bmp", .nature = "24-bit BMP, exact", .fileLimit = FileLimit::BmpFile },
    // libpng's limit, when writing and when reading.
    { .name = "png", .alpha = FormatAlpha::Kept, .mostSide = 1000000 },
    // libjpeg's limit: Qt's writer refuses more. Quality 75 is Qt's own default, said here.
    { .name = "jpeg",
        .alias = "jpg",
        .nature = "lossy",
        .mostSide = 65500,
        .writer = { .quality = 75 } },
    // PPM to XPM: written, but Qt's readers refuse more than 32767 a side.
    { .name = "ppm", .mostSide = 32767 },
    { .name = "pgm", .nature = "grey", .mostSide = 32767 },
    { .name = "pbm", .nature = "black and white", .mostSide = 32767 },
    { .name = "xbm", .nature = "black and white", .mostSide = 32767 },
    { .name = "xpm", .alpha = FormatAlpha::FullyTransparentOnly, .mostSide = 32767 },
    // Qt's writer scales a larger icon down to fit.
    { .name = "ico", .alpha = FormatAlpha::Kept, .mostSide = 256 },
    { .name = "cur", .alpha = FormatAlpha::Kept, .mostSide = 256 },
    // The program's own writer; the picture's size is only the view box.
    { .name = "svg",
        .nature = "the border of shapes and outline as vector paths (exact, or --smooth)",
        .path = true },
    // libwebp's limit: Qt's writer refuses more. Qt's WebP writer is lossy below quality 100;
    // libwebp converts the picture for its lossless coder several times (16.2 bytes a pixel
    // measured).
    { .name = "webp",
        .shown = "WebP",
        .nature = "lossless",
        .alpha = FormatAlpha::Kept,
        .mostSide = 16383,
        .writer = { .quality = 100 },
        .encoderBytesPerPixel = 17,
        .extraPlugin = true },
    // Qt's TIFF writer holds a converted copy of some rows (1.6 bytes a pixel measured).
    { .name = "tiff",
        .alias = "tif",
        .alpha = FormatAlpha::Kept,
        .fileLimit = FileLimit::TiffFile,
        .encoderBytesPerPixel = 2,
        .extraPlugin = true },
    { .name = "icns",
        .alpha = FormatAlpha::Kept,
        .fileLimit = FileLimit::IcnsSquares,
        .extraPlugin = true },
    // Qt's reader takes a size of at most four 7-bit bytes.
    { .name = "wbmp",
        .nature = "black and white",
        .mostSide = (std::int64_t(1) << 28) - 1,
        .fileLimit = FileLimit::WbmpSides,
        .extraPlugin = true },
};

// The row of a format by its name or alias, in lower case; nullptr for a name without a row.
const FormatRow* FindFormatRow(std::string_view name);
// The row of a format Qt writes that has none here: Qt's defaults, over white, no limit.
const FormatRow& OtherFormatRow();

// How a row's format is described in --list-formats and the manual: what the pixels become, its
// writer settings and what it keeps of the alpha ("lossless (quality 100), keeps transparency").
std::string FormatDescription(const FormatRow& row);
// What the row's format can hold, for the manual ("at most 256 pixels a side"); empty: any size
// the program can hold.
std::string FormatLimitWords(const FormatRow& row);
// The words of a file limit, shared by the messages and the manual.
std::string_view FileLimitWords(FileLimit limit);
