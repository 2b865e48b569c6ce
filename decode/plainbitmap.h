// SPDX-License-Identifier: MIT
#pragma once

#include "core/picturesurface.h"

#include <QSize>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

// The quick way in for the BMP files the program itself writes: an uncompressed (BI_RGB) 24- or
// 32-bit picture with the common 40-byte header, bottom-up or top-down, read straight from the
// file into the surface's rows, with no decoded image in between.
//
// It takes a file only when Qt's reader would decode it completely and to the same pixels: a
// regular file named *.bmp that starts with "BM", one plane, a width above 0, a height other than
// 0, no more pixels than Qt's BMP reader accepts nor wider or taller than the limits below, every
// row present, and a picture that fits within `allocationLimitMb` (Qt's allocation limit in
// megabytes as the read will meet it; 0 for none). Then the pixels are those Qt gives (the fourth
// byte of a 32-bit pixel is not used) as opaque ColorValues, and the function returns true.
//
// Everything else is declined: other formats and headers (OS/2, V4, V5), bit fields, compression,
// palettes, 16 bits, a file cut short, one that changes while it is read, no memory. It then
// returns false with `surface` untouched, and the caller hands the file to Qt's reader, which
// decides what it is.
bool ReadPlainBitmap(const QString& path, PictureSurface& surface, int allocationLimitMb);

// Qt refuses images above 128 MB by default, less than an ordinary 6000 × 6000 photo needs; the
// decoder raises that limit to this (decode/picturedecoder.h): pictures of a few hundred
// megapixels.
constexpr int kReaderAllocationLimitMb = 2048;

// The `allocationLimitMb` for ReadPlainBitmap, from the limit Qt's reader has now (megabytes, 0
// for none): the decoder's raised limit, or more where Qt's is set higher.
constexpr int QuickReaderLimitMb(int readerLimitMb)
{
    return readerLimitMb == 0 ? 0 : std::max(readerLimitMb, kReaderAllocationLimitMb);
}

// The largest picture either program reads, whatever its format, checked from the header before
// any pixel is decoded (and on the decoded picture again). Every picture becomes 32 bits a pixel
// (Qt's conversion to ARGB32, the surface), and Qt holds no image of 32 bits a pixel with more
// pixels a row than (2^31 - 32) / 32: wider rows give a null image. Qt's readers allocate within
// kReaderAllocationLimitMb and the narrowest row they make takes 4 bytes, so none gives more rows
// than that limit holds.
constexpr std::int64_t kMaxPictureWidth = 67'108'863;
constexpr std::int64_t kMaxPictureHeight = std::int64_t(kReaderAllocationLimitMb) * 1024 * 1024 / 4;

// True when a width × height picture is within kMaxPictureWidth and kMaxPictureHeight (and not
// empty or negative: such a header is the readers' own to refuse).
constexpr bool WithinReadLimits(std::int64_t width, std::int64_t height)
{
    return width <= kMaxPictureWidth && height <= kMaxPictureHeight;
}

// The reason both programs give for a picture outside those limits: "a W × H picture is too large
// to read (at most 67108863 pixels a row)", "(at most 536870912 rows)" or both.
QString TooLargeToRead(std::int64_t width, std::int64_t height);

// The size of the picture in a file ReadPlainBitmap would take, read from its headers alone, with
// no image plugin loaded; an invalid size for every file it declines. (Qt's reader gives the height
// of a top-down file negated, before decoding.)
QSize PlainBitmapSize(const QString& path);

// What the headers of a file the quick reader takes say about its rows, for a caller that has the
// file open already and reads it once it has decided to: ProbePlainBitmap, then ReadPlainBitmap
// with the same descriptor, so that the headers are read once.
struct PlainBitmapHeader
{
    std::uint32_t dataOffset = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool bottomUp = true;
    int bytesPerPixel = 0;
    std::size_t stride = 0;

    QSize size() const { return { width, height }; }
};

// The headers of the file `path` open on `fd` (read with pread: the descriptor's offset stays
// where it was; the descriptor stays the caller's), by the rules of ReadPlainBitmap; nullopt for
// every file it declines.
std::optional<PlainBitmapHeader> ProbePlainBitmap(const QString& path, int fd);
// The rows of that file into `surface`, as ReadPlainBitmap above; false, with `surface`
// untouched, for a file that has changed since the probe, a picture beyond `allocationLimitMb`,
// or no memory.
bool ReadPlainBitmap(
    int fd, const PlainBitmapHeader& header, PictureSurface& surface, int allocationLimitMb);

// Whether ReadPlainBitmap would take the picture of `header` within `allocationLimitMb`: one well
// inside Qt's limit, so that at its edge Qt's own reckoning decides.
bool PlainBitmapWithinLimit(const PlainBitmapHeader& header, int allocationLimitMb);

// Bytes of `scratch` that ReadPlainRows needs for `rows` rows of that file.
std::size_t PlainRowsScratchBytes(const PlainBitmapHeader& header, std::int32_t rows);
// For a caller that holds a few rows at a time instead of the picture: the picture rows
// [first, first + rows) (row 0 at the top, whichever way the file stores them) into `out`, row
// after row `outStride` ColorValues apart, with the pixels ReadPlainBitmap gives; one read of the
// file through `scratch` (PlainRowsScratchBytes). False when the file no longer holds those rows
// (it changed since the probe) or cannot be read.
bool ReadPlainRows(int fd, const PlainBitmapHeader& header, std::int32_t first, std::int32_t rows,
    ColorValue* out, std::size_t outStride, std::uint8_t* scratch);
