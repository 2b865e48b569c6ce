// SPDX-License-Identifier: MIT
#include "decode/filename.h"

#include <sys/stat.h>

namespace {

constexpr char16_t kEscapeBase = 0xDC00; // U+DC80 ... U+DCFF stand for the bytes 0x80 ... 0xFF

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes), or 0.
int Utf8Length(const unsigned char* p, qsizetype left)
{
    const unsigned c = p[0];
    int length;
    unsigned minimum;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        minimum = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        minimum = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    unsigned code = c & (0x7Fu >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0u) != 0x80u)
            return 0;
        code = code << 6 | (p[i] & 0x3Fu);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString DecodeFileName(const QByteArray& bytes)
{
    QString name;
    name.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype start = 0; // of the valid run not yet appended
    qsizetype i = 0;
    while (i < size) {
        const int length = Utf8Length(p + i, size - i);
        if (length > 0) {
            i += length;
            continue;
        }
        name += QString::fromUtf8(bytes.constData() + start, i - start);
        name += QChar(char16_t(kEscapeBase + p[i]));
        start = ++i;
    }
    name += QString::fromUtf8(bytes.constData() + start, size - start);
    return name;
}

QByteArray EncodeFileName(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        if (u < kEscapeBase + 0x80 || u > kEscapeBase + 0xFF)
            continue;
        // A low surrogate after a high one is half of a real character, not an escaped byte.
        if (i > 0 && name[i - 1].isHighSurrogate())
            continue;
        bytes += name.mid(start, i - start).toUtf8();
        bytes += char(u - kEscapeBase);
        start = i + 1;
    }
    bytes += name.mid(start).toUtf8();
    return bytes;
}

bool IsFolder(const QString& name)
{
    struct stat st = {};
    return ::stat(EncodeFileName(name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
