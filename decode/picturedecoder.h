#pragma once

#include "core/picturesurface.h"

#include <QSize>
#include <QString>
#include <cstdint>

// Decodes a picture file into a PictureSurface, for the desktop program and the command line.
//
// Anything Qt's image reader reads is accepted (BMP with RLE4/RLE8, ICO, CUR, GIF, JPEG, PNG, …);
// the format is recognised from the content, and of a file with several images the first is taken.
// Pixels are composited over `backdrop` (source-over), so a fully transparent pixel becomes exactly
// `backdrop` and an opaque one keeps its colour.
//
// On failure the surface is left untouched and the reason is returned in `error` (English,
// for logs and the command line).
bool DecodePicture(
    const QString& path, ColorValue backdrop, PictureSurface& surface, QString* error = nullptr);

// The first step of DecodePicture alone: the decoded image as Qt gives it (any format, alpha
// kept), for callers that need the transparency itself. The same checks and failure reasons.
bool ReadPictureImage(const QString& path, class QImage& image, QString* error = nullptr);

// The width and height that the file's header declares, read without decoding the pixels; an
// invalid size when the header cannot be read (DecodePicture then gives the reason).
QSize DeclaredPictureSize(const QString& path);

// Memory that decoding takes per pixel at its peak: the decoded image (at most 4 bytes) and the
// surface it is copied into (4 bytes).
inline constexpr std::int64_t kDecodeBytesPerPixel = 8;

// Copies an image into the surface the same way (resizing it to the image).
void ImageToSurface(const class QImage& image, ColorValue backdrop, PictureSurface& surface);
