// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <QString>
#include <functional>

class QFile;
class QIODevice;

// Where the English reason of a failed read comes from. The reason itself is for logs and the
// command line; a program that words its reasons in another language words them from this, since
// the texts of Qt and of the C library may already be translated into the user's language.
struct ReadFailure
{
    enum class Source {
        Program, // the reason is the decoder's own English text; `code` is 0
        Reader, // Qt's image reader: `code` is its QImageReader::ImageReaderError
        System, // the system: `code` is the errno value
    };
    Source source = Source::Program;
    int code = 0;
};

// Opens `path` for reading when it is a regular file; otherwise false with the reason ("file not
// found", "is a folder, not a picture file", "is a pipe (FIFO), not a picture file", "is a socket,
// not a picture file", "is a device, not a picture file", or the system's text, with its errno in
// `failure`). Never waits: the file is opened non-blocking and checked on the open descriptor, so
// nothing can be swapped in between the check and the read.
bool OpenPictureFile(
    const QString& path, QFile& file, QString* error = nullptr, ReadFailure* failure = nullptr);

// The picture size in the header of the file at `path`: the program's own kind of BMP from its
// headers alone (decode/plainbitmap.h), which loads no image plugin; any other regular file
// through `others`. Invalid when the header does not tell or the file cannot be read.
QSize PictureFileHeaderSize(const QString& path, const std::function<QSize(QIODevice&)>& others);
