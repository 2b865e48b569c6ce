// SPDX-License-Identifier: MIT
// Build tool: fills the picture types that Qt's image reader reads in this build into a template.
//
//     rakune-image-types TEMPLATE OUTPUT [NAME=VALUE]...
//
// "@RAKUNE_MIME_TYPES@" becomes the list for a desktop entry's MimeType key ("image/bmp;...;"); a
// line holding only "@RAKUNE_MEDIA_TYPES@" becomes one AppStream <mediatype> element per type,
// indented as that line was; "@NAME@" becomes VALUE. The types are what QImageReader names for its
// formats plus what the system's MIME database calls each format's file name suffix (a file manager
// knows a .cur file as image/x-win-bitmap, Qt names only image/vnd.microsoft.icon), image types
// only, sorted. OUTPUT is rewritten only when its text changes.

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSet>
#include <cstdio>

namespace {

QStringList ImageMimeTypes()
{
    QSet<QString> types;
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
        types.insert(QString::fromLatin1(type));
    const QMimeDatabase database;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        for (const QMimeType& type :
            database.mimeTypesForFileName(QStringLiteral("x.") + QString::fromLatin1(format)))
            types.insert(type.name());
    QStringList sorted;
    for (const QString& type : types)
        if (type.startsWith(QLatin1String("image/")))
            sorted << type;
    sorted.sort();
    return sorted;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: rakune-image-types TEMPLATE OUTPUT [NAME=VALUE]...\n");
        return 2;
    }
    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "rakune-image-types: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const QStringList types = ImageMimeTypes();
    if (types.isEmpty()) {
        std::fprintf(stderr, "rakune-image-types: Qt's image reader names no picture types\n");
        return 1;
    }

    QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString& line = lines[i];
        line.replace(QLatin1String("@RAKUNE_MIME_TYPES@"), types.join(QLatin1Char(';')) + u';');
        for (const QString& setting : args.mid(3)) {
            const qsizetype equals = setting.indexOf(QLatin1Char('='));
            if (equals > 0)
                line.replace(u'@' + setting.left(equals) + u'@', setting.mid(equals + 1));
        }
        if (line.trimmed() == QLatin1String("@RAKUNE_MEDIA_TYPES@")) {
            const QString indent = line.left(line.indexOf(QLatin1Char('@')));
            QStringList elements;
            for (const QString& type : types)
                elements << indent + QStringLiteral("<mediatype>%1</mediatype>").arg(type);
            lines.replace(i, elements.join(QLatin1Char('\n')));
        }
    }
    const QByteArray text = lines.join(QLatin1Char('\n')).toUtf8();

    QFile out(args[2]);
    if (out.open(QIODevice::ReadOnly) && out.readAll() == text)
        return 0;
    out.close();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size()
        || !out.flush()) {
        std::fprintf(stderr, "rakune-image-types: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
