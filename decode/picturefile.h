// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <QString>
#include <functional>

class QFile;
class QIODevice;

// Opens `path` for reading when it is a regular file; otherwise false with the reason ("file not
// found", "is a folder, not a picture file", "is a pipe (FIFO), not a picture file", "is a socket,
// not a picture file", "is a device, not a picture file", or the system's text). Never waits: the
// file is opened non-blocking and checked on the open descriptor, so nothing can be swapped in
// between the check and the read.
bool OpenPictureFile(const QString& path, QFile& file, QString* error = nullptr);

// The picture size in the header of the file at `path`: the program's own kind of BMP from its
// headers alone (decode/plainbitmap.h), which loads no image plugin; any other regular file
// through `others`. Invalid when the header does not tell or the file cannot be read.
QSize PictureFileHeaderSize(const QString& path, const std::function<QSize(QIODevice&)>& others);
