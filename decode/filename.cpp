// SPDX-License-Identifier: MIT
#include "decode/filename.h"

#include "core/quotedname.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QUrl>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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

QString QtFileName(const QString& name) { return QFile::decodeName(EncodeFileName(name)); }

namespace {

bool Exists(const QByteArray& name)
{
    struct stat st = {};
    return ::lstat(name.constData(), &st) == 0;
}

// The one entry of `folder` (bytes; empty for the working folder) that Qt shows as `shown`, or
// nothing when none or several do.
QByteArray EntryShownAs(const QByteArray& folder, const QString& shown)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(
        ::opendir(folder.isEmpty() ? "." : folder.constData()), ::closedir);
    if (!dir)
        return {};
    QByteArray found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (QFile::decodeName(name) == shown && ++matches == 1)
            found = name;
    }
    return matches == 1 ? found : QByteArray();
}

} // namespace

QString FileNameFromQt(const QString& qtName)
{
    // Qt's names are valid Unicode: one without U+FFFD is its own UTF-8, and so is one that names
    // a file as it is (the name really holds U+FFFD).
    if (!qtName.contains(QChar::ReplacementCharacter) || Exists(qtName.toUtf8()))
        return qtName;
    const QStringList parts = qtName.split(QLatin1Char('/'));
    QByteArray resolved;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray folder = i == 0 ? QByteArray() : resolved.isEmpty() ? "/" : resolved;
        if (i > 0)
            resolved += '/';
        const QByteArray asGiven = parts[i].toUtf8();
        if (parts[i].contains(QChar::ReplacementCharacter) && !Exists(resolved + asGiven)) {
            const QByteArray entry = EntryShownAs(folder, parts[i]);
            if (entry.isEmpty()) {
                // Not to be told: the rest as given.
                for (qsizetype j = i; j < parts.size(); ++j)
                    resolved += (j > i ? "/" : "") + parts[j].toUtf8();
                break;
            }
            resolved += entry;
        } else {
            resolved += asGiven;
        }
    }
    return DecodeFileName(resolved);
}

QString FileNameOfUrl(const QUrl& url)
{
    if (!url.host().isEmpty())
        return url.toLocalFile();
    // The fully encoded path keeps every byte: a literal '%' as %25, a byte that is not UTF-8 as
    // %XX.
    return DecodeFileName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString AbsoluteFileName(const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    const std::unique_ptr<char, void (*)(void*)> folder(::getcwd(nullptr, 0), std::free);
    if (!folder)
        return QDir::current().absoluteFilePath(name); // the folder is gone: Qt's best guess
    QString absolute = DecodeFileName(QByteArray(folder.get()));
    if (!absolute.endsWith(QLatin1Char('/')))
        absolute += QLatin1Char('/');
    return absolute + name;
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
