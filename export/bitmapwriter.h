// SPDX-License-Identifier: MIT
#pragma once

#include "core/pixelgrid.h"
#include "export/outputfailure.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The 24-bit BMP writer.
//
// The file: a 14-byte BITMAPFILEHEADER, a 40-byte BITMAPINFOHEADER (BI_RGB, 24 bits, 3780 pixels
// per metre both ways, biSizeImage 0), no colour table, then ImageHeight rows bottom-up, each
// ImageWidth pixels of blue, green, red followed by RowPadding() zero bytes. All fields are
// little-endian. The input is a pixel grid, row 0 at the top; it is only read, so saving the same
// result twice writes the same bytes.
//
// Failures are thrown as OutputFailure (export/outputfailure.h). Size arithmetic is signed 32-bit
// with overflow detection and is checked, as is a picture without pixels, before any file is
// touched.

constexpr std::int32_t kFileHeaderSize = 14;
constexpr std::int32_t kInfoHeaderSize = 40;
constexpr std::int32_t kPixelDataOffset = kFileHeaderSize + kInfoHeaderSize;
constexpr std::int32_t kPixelsPerMetre = 3780;

// Zero bytes that end each stored row: (4 - (3 * width) mod 4) mod 4. Throws on overflow.
std::int32_t RowPadding(std::int32_t width);

// The two headers for a width × height picture. Throws OutputFailure(Overflow, Empty), about no
// file.
std::array<std::uint8_t, kPixelDataOffset> BitmapHeaders(std::int32_t width, std::int32_t height);

// Bytes of each stored row: three a pixel and the padding.
std::size_t BitmapRowBytes(std::int32_t width);
// One row of pixels as the file stores it (blue, green, red; 3 * width bytes, the padding not
// touched), for a writer that makes the file's rows a few at a time (the plain route's bands).
void PackBitmapRow(const ColorValue* row, std::int32_t width, std::uint8_t* out);

// Where a file's bytes go: called with each piece in order, about a megabyte at a time. A sink
// that cannot take a piece throws, which stops the writer there.
using ByteSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// Writes the whole file into `sink`; the headers are checked before the first byte.
void WriteBitmap(ConstPixelView grid, const ByteSink& sink);
// The same into an open descriptor; a failed write throws OutputFailure(Write) with its errno.
void WriteBitmap(ConstPixelView grid, int fd);

class OutputFile;
// The same into an output of the policy (export/outputfile.h), left uncommitted; every failure,
// the size checks' too, names the output.
void WriteBitmap(ConstPixelView grid, OutputFile& out);

// Writes the file at `path` (native file-name bytes; UTF-8 here) under the output policy of
// export/outputfile.h: a new or replaced file appears only once it is complete and on disk, a
// link at `path` stays a link, a device or FIFO is written into. When anything fails, an existing
// file is left exactly as it was and no partial or temporary file remains. Every failure, the size
// checks' too, names `path`.
void SaveBitmap(ConstPixelView grid, const std::string& path);
