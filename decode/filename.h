// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

class QUrl;

// File names as the bytes they are. A Linux file name is any byte string; Qt's own conversion
// (QFile::decodeName) turns bytes that are not UTF-8 into U+FFFD, so such a file could be named
// but never opened again. Here every byte that is not part of valid UTF-8 becomes the lone
// surrogate U+DC80 + (byte - 0x80), as Python's "surrogateescape" does, and EncodeFileName gives
// those bytes back: EncodeFileName(DecodeFileName(b)) == b for every b. Names that are valid
// UTF-8 come out exactly as QFile::decodeName gives them.
QString DecodeFileName(const QByteArray& bytes);
QByteArray EncodeFileName(const QString& name);

// The name as Qt's own file classes (QFileInfo, QDir, QFileDialog) show it, every byte that is not
// UTF-8 as U+FFFD: readable in a message or a title, and the form Qt's file dialog expects.
QString QtFileName(const QString& name);
// The file that a name from Qt's file classes stands for, as DecodeFileName gives it. Qt's file
// dialog lists and answers a file whose name is not UTF-8 with U+FFFD in the name, which opens
// nothing. Each part of the path that has U+FFFD in it and names nothing as it is is looked up
// among its folder's entries as Qt shows them and taken when exactly one entry matches; when
// several match (\xfe.bmp and \xff.bmp both show as \ufffd.bmp) the choice cannot be told, and
// that part and the rest stay as given.
QString FileNameFromQt(const QString& qtName);
// The local file of a file: URL (a drop, a paste) by the bytes its path encodes, as
// DecodeFileName gives them; QUrl::toLocalFile turns bytes that are not UTF-8 into U+FFFD. A URL
// with a host gives what toLocalFile gives ("//host/path").
QString FileNameOfUrl(const QUrl& url);
// `name` made absolute against the working folder's own bytes (QDir::current() turns a folder
// whose name is not UTF-8 into U+FFFD), without cleaning "." or "..".
QString AbsoluteFileName(const QString& name);

// A name for the command line's messages: the bytes it has on disk (EncodeFileName) as a shell
// word, quoted and escaped by the one rule of core/quotedname.h ('a b', 'x'$'\033''[31m'). The
// result is valid UTF-8 without control characters, so it prints safely whatever the name holds.
QString QuotedName(const QString& name);

// True when `name` (as DecodeFileName gives it) is a folder or a link to one. QFileInfo cannot
// tell for a name that is not UTF-8: it asks about the name with U+FFFD in it.
bool IsFolder(const QString& name);
