// SPDX-License-Identifier: MIT
#pragma once

#include "cli/formatrows.h"
#include "core/colorvalue.h"
#include "core/picturesurface.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <memory>

class QIODevice;

// Everything of rakune-cli that needs QtGui, as one table of functions.
//
// Loading QtGui and the libraries it brings with it (OpenGL, X11, fonts, D-Bus, …) costs more
// than outlining a small picture does, and the common run, a plain BMP in (decode/plainbitmap.h)
// and the program's own BMP out (export/bitmapwriter.h), needs nothing of it. So the executable
// links QtCore alone, and Qt's image readers and writers and their format lists sit in the module
// rakune-formats.so, which the executable loads the first time a file needs one of them
// (cli/formatsloader.h); a plain BMP run never loads it, nor does a colour option, whose names
// are the program's own (cli/colornames.h). Programs that link the command line's code hand in
// the same table directly (cli/qtpictureformats.h).
//
// Only QtCore, core/ and standard types cross, and no exception crosses in either direction: each
// function catches what it raises and says so in its result, and the callbacks of the executable
// do the same. The module never opens an output: it encodes into a sink of the executable, which
// writes into its OutputFile (export/outputfile.h), the one owner of the output policy and of the
// temporary files the signal handler removes.

// Raised whenever the table changes; a module of another build is refused.
constexpr int kPictureFormatsVersion = 6;

// The name of the module's one exported function, `const PictureFormats* (int version)`: the
// table, or nullptr when `version` is not its own.
#define RAKUNE_PICTURE_FORMATS_ENTRY "rakune_picture_formats"

enum class FormatsResult {
    Done,
    Failed, // the reason is in the error text
    NoMemory, // the picture could not be held
    TooLarge, // the picture is larger than the steps after it can take
    Stopped, // the caller's callback said no; its own message stands
};

// Where encoded bytes go: the executable's output.
struct EncodeSink
{
    void* context = nullptr;
    bool sequential = false; // a stream: bytes arrive in order and nothing seeks
    // Writes `size` bytes at `position` (ignored when sequential). False on failure, with the
    // errno and its text.
    bool (*write)(void* context, qint64 position, const char* data, qint64 size, int* errorNumber,
        QString* failure) noexcept = nullptr;
};

// Pixels to encode: width × height 0xAARRGGBB values, row after row; with `alpha` false the
// alpha byte is not used.
struct EncodePixels
{
    const std::uint32_t* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool alpha = false;
};

// A picture as Qt decodes it, for the results that are composed from the source's pixels.
struct DecodedPicture
{
    QSize size; // set once the picture is read, also when converting it failed
    PictureSurface source; // composited over white
    // With alpha asked for: 0xAARRGGBB, row after row; null for a picture without alpha (no
    // alpha channel nor transparent colour), whose every pixel is opaque and the surface's.
    std::unique_ptr<std::uint32_t[]> argb;
};

// Called once the picture is read and its size known, before it is converted: false stops the
// read (the executable has said why).
struct ReadContinue
{
    void* context = nullptr;
    bool (*proceed)(void* context, QSize size) noexcept = nullptr;
};

struct PictureFormats
{
    int version = kPictureFormatsVersion;

    // Once before any other call and before any worker thread: raises Qt's image size limit to
    // the decoder's (RaiseReaderAllocationLimit of decode/picturedecoder.h).
    void (*prepare)() noexcept = nullptr;

    // The formats Qt's image writers / readers have, as Qt names them; false when the list
    // cannot be had.
    bool (*writableFormats)(QList<QByteArray>* names) noexcept = nullptr;
    bool (*readableFormats)(QList<QByteArray>* names) noexcept = nullptr;

    // `name` below is the file's name, whose suffix decides the format where the content is
    // ambiguous (decode/picturedecoder.h); empty for standard input.

    // The picture size in the header of the picture in `device` (PictureHeaderSize of
    // decode/picturedecoder.h).
    QSize (*headerSize)(QIODevice& device, const QString& name) noexcept = nullptr;
    // What decoding the picture in `device` holds beside the surface, in bytes a pixel
    // (DecodingBytesPerPixel of decode/picturedecoder.h; -1: not told).
    std::int64_t (*decodingBytesPerPixel)(QIODevice& device, bool intoSurface) noexcept = nullptr;

    // The picture in `device` over `backdrop` (DecodePicture of decode/picturedecoder.h): Done,
    // or Failed with the reason.
    FormatsResult (*decode)(QIODevice& device, const QString& name, ColorValue backdrop,
        PictureSurface* surface, QString* error) noexcept = nullptr;

    // The picture in `device` into `picture`, the source's alpha too when `alpha`: Failed with
    // the reason when it cannot be read, Stopped when `next` says no, NoMemory or TooLarge when it
    // cannot be held once read, else Done.
    FormatsResult (*read)(QIODevice& device, const QString& name, bool alpha,
        const ReadContinue& next, DecodedPicture* picture, QString* error) noexcept = nullptr;

    // `pixels` as `format` (a name of writableFormats) into `sink`, with the writer told
    // `settings` (the format's row, cli/formatrows.h): Done, NoMemory, or Failed with the cause
    // (the sink's failure text when writing failed, else the image writer's).
    FormatsResult (*encode)(const EncodePixels& pixels, const QByteArray& format,
        const WriterSettings& settings, const EncodeSink& sink, QString* error) noexcept = nullptr;
};
