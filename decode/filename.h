// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// File names as the bytes they are. A Linux file name is any byte string; Qt's own conversion
// (QFile::decodeName) turns bytes that are not UTF-8 into U+FFFD, so such a file could be named
// but never opened again. Here every byte that is not part of valid UTF-8 becomes the lone
// surrogate U+DC80 + (byte - 0x80), as Python's "surrogateescape" does, and EncodeFileName gives
// those bytes back: EncodeFileName(DecodeFileName(b)) == b for every b. Names that are valid
// UTF-8 come out exactly as QFile::decodeName gives them.
QString DecodeFileName(const QByteArray& bytes);
QByteArray EncodeFileName(const QString& name);

// A name for the command line's messages: the bytes it has on disk (EncodeFileName) as a shell
// word, quoted and escaped by the one rule of core/quotedname.h ('a b', 'x'$'\033''[31m'). The
// result is valid UTF-8 without control characters, so it prints safely whatever the name holds.
QString QuotedName(const QString& name);

// True when `name` (as DecodeFileName gives it) is a folder or a link to one. QFileInfo cannot
// tell for a name that is not UTF-8: it asks about the name with U+FFFD in it.
bool IsFolder(const QString& name);
