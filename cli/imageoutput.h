// SPDX-License-Identifier: MIT
#pragma once

#include "cli/pictureformats.h"
#include "export/outputfile.h"

#include <QByteArray>
#include <QString>
#include <exception>

// Output files of the command line under the one output policy (export/outputfile.h), whatever
// the format: the BMP and PNG writers (export/bitmapwriter.h, export/pngwriter.h) write into an
// OutputFile themselves; every other format Qt's image writer has is encoded by the picture
// formats (cli/pictureformats.h) into the OutputFile through WriteImage()/SaveImage() below.

// The output name that stands for standard output.
inline const QString kStandardOutputName = QStringLiteral("-");

// "standard output" for "-", else the name quoted (QuotedName of decode/filename.h): for
// messages.
QString OutputLabel(const QString& output);

// The reason an exception carries, as rakune-cli prints it: the C library's own words
// (IsSystemText of export/outputfailure.h) decoded by its locale (decode/systemtext.h), every other
// text as UTF-8.
QString FailureReason(const std::exception& e);
// "cannot write NAME: cause", the message of a failed output, NAME as OutputLabel gives it.
QString CannotWrite(const OutputFailure& failure);

// Opens `output` ("-": standard output) under the policy, a file synced at commit or not as
// `sync` says. Throws OutputFailure about `output`.
OutputFile OpenOutput(const QString& output, OutputFile::Sync sync = OutputFile::Sync::Durable);

// Writes `pixels` as `format` (a canonical name), with the settings of its row, into `out` and
// commits it (with `commit` false, a file target is left written but uncommitted, for the caller
// to commit). Throws OutputFailure about `out`'s name when the bytes cannot be made or written
// (the system's text when writing failed, else the image writer's, or why the picture formats
// cannot be loaded), std::bad_alloc without the memory to encode; `out` is then dropped, which
// leaves a file target as it was.
void WriteImage(
    const EncodePixels& pixels, const QByteArray& format, OutputFile& out, bool commit = true);

// These pixels as FORMAT to PATH under the policy, in one call. Returns false with "cannot write
// PATH: cause" in `error`.
bool SaveImage(
    const EncodePixels& pixels, const QByteArray& format, const QString& path, QString* error);
