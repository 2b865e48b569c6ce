// SPDX-License-Identifier: MIT
#pragma once

#include "cli/pictureformats.h"
#include "export/outputfile.h"

#include <QByteArray>
#include <QString>

// Output files of the command line under the one output policy (export/outputfile.h), whatever
// the format: the BMP writer writes into an OutputFile itself; every format Qt's image writer
// has is encoded by the picture formats (cli/pictureformats.h) into the OutputFile through
// WriteImage()/SaveImage() below.

// The output name that stands for standard output.
inline const QString kStandardOutputName = QStringLiteral("-");

// "standard output" for "-", else the name quoted (QuotedName of decode/filename.h): for
// messages.
QString OutputLabel(const QString& output);

// Opens `output` ("-": standard output) under the policy. Throws OutputError.
OutputFile OpenOutput(const QString& output);

// Writes `pixels` as `format` (a canonical name), with the settings of its row, into `out` and
// commits it (with `commit` false, a file target is
// left written but uncommitted, for the caller to commit). Returns NoMemory, or Failed with the
// cause alone in `error` (the system's errno text when writing failed, else the image writer's,
// or why the picture formats cannot be loaded); `out` is then dropped, which leaves a file target
// as it was.
FormatsResult WriteImage(const EncodePixels& pixels, const QByteArray& format, OutputFile& out,
    QString* error, bool commit = true);

// These pixels as FORMAT to PATH under the policy, in one call. Returns false with "cannot write
// PATH: cause" in `error`.
bool SaveImage(
    const EncodePixels& pixels, const QByteArray& format, const QString& path, QString* error);
