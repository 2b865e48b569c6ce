// SPDX-License-Identifier: MIT
#pragma once

#include "core/picturesurface.h"
#include "decode/picturefile.h"
#include "decode/plainbitmap.h"

#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>

class QIODevice;
class QImage;

// Decodes a picture file into a PictureSurface, for the desktop program and the command line.
//
// Anything Qt's image reader reads is accepted (BMP with RLE4/RLE8, ICO, CUR, GIF, JPEG, PNG, …);
// the format is recognised from the content, and of a file with several images the first is taken.
// Where Qt's guess from the content would be another format than the file name's suffix says, and
// the reader of that suffix takes the content, the suffix decides: a TGA, which has no signature
// and whose header the icon reader claims, opens by its name; a file whose content is plainly
// another format (a PNG named .tga) opens by its content. The device versions without a name
// (standard input) go by the content alone.
// A BMP's channels of other than 8 bits (16-bit files, bit fields) come out in the full range
// (decode/bitfieldbitmap.h).
// Pixels are composited over `backdrop` (source-over), so a fully transparent pixel becomes exactly
// `backdrop` and an opaque one keeps its colour. The same file gives the same pixels on every
// decode: pixels a reader leaves unwritten come out in a fixed colour, not as whatever the memory
// held. Readers that honour the image they are given decode into zeroed memory of the size and
// format they decode to; of the two that always take memory of their own, the GIF reader's first
// frame is checked against the file's bytes (decode/giffirstframe.h), and an icon whose colour
// count the icon reader misreads is refused ("the icon's colour table claims N colours (at most
// 256)").
//
// Pictures wider than kMaxPictureWidth or taller than kMaxPictureHeight (decode/plainbitmap.h) are
// refused with TooLargeToRead's reason, from the header's size before any pixel is decoded, and
// again from the decoded size.
//
// Only a regular file is read: a folder, a FIFO, a socket or a device given as the path is
// refused at once with the reason, without waiting for data (see OpenPictureFile). Paths are
// file names as DecodeFileName gives them (decode/filename.h), so a name that is not UTF-8 works;
// a path starting with ':' that names one of the program's resources is read from there.
//
// On failure the surface is left untouched and the reason is returned in `error` (English,
// for logs and the command line), and in `failure` where it came from: Qt's image reader with its
// error code (its text is Qt's, translated when a translation of Qt is loaded), the system with
// its errno, or the decoder itself.
bool DecodePicture(const QString& path, ColorValue backdrop, PictureSurface& surface,
    QString* error = nullptr, ReadFailure* failure = nullptr);
// The same from an open device (standard input, bytes in a QBuffer, …), read from its current
// position to the picture's end; `name` is the file's name, for its suffix. `failure`, where
// given, tells where the reason of a failure came from.
bool DecodePicture(QIODevice& device, ColorValue backdrop, PictureSurface& surface,
    QString* error = nullptr, ReadFailure* failure = nullptr);
bool DecodePicture(QIODevice& device, const QString& name, ColorValue backdrop,
    PictureSurface& surface, QString* error = nullptr, ReadFailure* failure = nullptr);

// DecodePicture for a PNG that the quick PNG reader takes (decode/pngreader.h), the same pixels
// as Qt's reader gives; with `argb`, the picture's own pixels beside the surface as 0xAARRGGBB,
// row after row (what ReadPictureImage's image converted to ARGB32 holds), unless the file has no
// alpha channel nor transparent colour: `argb` is left as it was then, every pixel being opaque.
// False, with the device where it was and nothing changed, when the file is not such a PNG, is
// damaged, or is beyond the limits above: read it through DecodePicture or ReadPictureImage then,
// which give Qt's reason. `size`, where given, gets the header's size as soon as it is known.
// Throws std::bad_alloc when the picture cannot be held.
bool ReadQuickPng(QIODevice& device, ColorValue backdrop, PictureSurface& surface,
    std::unique_ptr<std::uint32_t[]>* argb, QSize* size = nullptr);

// The first step of DecodePicture alone: the decoded image as Qt gives it (any format, alpha
// kept), for callers that need the transparency itself. The same checks and failure reasons.
bool ReadPictureImage(
    const QString& path, QImage& image, QString* error = nullptr, ReadFailure* failure = nullptr);
bool ReadPictureImage(
    QIODevice& device, QImage& image, QString* error = nullptr, ReadFailure* failure = nullptr);
bool ReadPictureImage(QIODevice& device, const QString& name, QImage& image,
    QString* error = nullptr, ReadFailure* failure = nullptr);

// Raises Qt's image size limit (128 MB by default) to what the decoder allows, 2 GB: about 500
// megapixels. The decoder does so on first use; a program that decodes on several threads calls
// it once before they start, so that they do not race on that setting.
void RaiseReaderAllocationLimit();

// Copies an image into the surface the same way (resizing it to the image). Throws
// std::length_error with TooLargeToRead's reason for an image beyond the limits above, and
// std::bad_alloc when the picture cannot be held (also when Qt's conversion of an unusual format
// gives no image); the surface is untouched then.
void ImageToSurface(const QImage& decoded, ColorValue backdrop, PictureSurface& surface);

// The picture size a file's header gives, without decoding the pixels (a top-down BMP's height
// as a positive number); invalid when the header does not tell (not a picture, or not a regular
// file). The device version leaves a seekable device where it was.
QSize PictureHeaderSize(const QString& path);
QSize PictureHeaderSize(QIODevice& device);
QSize PictureHeaderSize(QIODevice& device, const QString& name);

// What decoding a file holds beside the surface at its peak, in bytes a pixel, from the format
// its header gives Qt's reader: for a PNG the quick reader takes (into the surface, or into the
// caller's ARGB buffer beside it) nothing, or 1 where it may hold the compressed data whole;
// nothing for a 32-bit picture that DecodePicture decodes
// into the surface itself (`intoSurface`; ReadPictureImage always makes an image of its own), else
// the decoded image (1 for an indexed or grey picture, 4 for a GIF or a 32-bit one, 8 for 16 bits a
// channel, …) and, for a format ImageToSurface converts first, the converted copy (4); -1 when
// the header does not tell. Leaves a seekable device where it was.
std::int64_t DecodingBytesPerPixel(QIODevice& device, bool intoSurface);
