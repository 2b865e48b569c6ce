// SPDX-License-Identifier: MIT
#include "decode/filename.h"

#include "core/quotedname.h"

#include <sys/stat.h>

namespace {

constexpr char16_t kEscapeBase = 0xDC00; // U+DC80 ... U+DCFF stand for the bytes 0x80 ... 0xFF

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
        const int length = Utf8SequenceLength(p + i, std::size_t(size - i));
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

QString QuotedName(const QString& name)
{
    return QString::fromStdString(QuoteNameBytes(EncodeFileName(name).toStdString()));
}
