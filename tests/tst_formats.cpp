// SPDX-License-Identifier: MIT
// The formats both programs read, as the table resources/input-formats.txt lists them: every type
// is one of the system's MIME database, the desktop entry, the README and the scripts' packages
// follow the table, and a file of every format (and suffix) opens in the desktop program
// (offscreen, scripted dialogs) and in rakune-cli with the same result, the picture Qt's reader
// reads by the file's name. Files the content of which is plainly another format than the name
// says open by their content.

#include "decode/picturedecoder.h"
#include "tests/support/badpictures.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testfiles.h"
#include "tests/support/uitest.h"
#include "ui/frmmain.h"
#include "ui/modrakune.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPushButton>
#include <QRegularExpression>

using namespace testfiles;

namespace {

const QString kSource = QStringLiteral(RAKUNE_SOURCE_DIR);
const QString kMimeDatabase = QStringLiteral("/usr/share/mime");

struct InputFormat
{
    QString name;
    QStringList suffixes;
    QString type;
    QString package;
};

// The rows of resources/input-formats.txt, in order; empty (with a failure) when it cannot be read.
QList<InputFormat> InputFormats()
{
    QList<InputFormat> formats;
    const QString text = QString::fromUtf8(ReadAll(kSource + "/resources/input-formats.txt"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() != 4) {
            qWarning("not four columns: %s", qPrintable(line));
            return {};
        }
        formats.append({ fields[0].trimmed(), fields[1].split(QLatin1Char(' '), Qt::SkipEmptyParts),
            fields[2].trimmed(), fields[3].trimmed() });
    }
    return formats;
}

QStringList Packages(const QList<InputFormat>& formats)
{
    QStringList packages;
    for (const InputFormat& f : formats)
        if (!packages.contains(f.package))
            packages << f.package;
    return packages;
}

// A picture whose colours are few, as a colour table and indices row after row (top-down), for
// the formats the test writes itself. The table has a power of two entries, as GIF wants.
struct Indexed
{
    QList<QRgb> colors;
    QByteArray indices;
};

Indexed IndexedOf(const QImage& picture)
{
    Indexed out;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y) | 0xFF000000u;
            qsizetype index = out.colors.indexOf(c);
            if (index < 0) {
                index = out.colors.size();
                out.colors << c;
            }
            out.indices += char(index);
        }
    qsizetype size = 2;
    while (size < out.colors.size())
        size *= 2;
    while (out.colors.size() < size)
        out.colors << qRgb(0, 0, 0);
    return out;
}

// A BMP compressed with RLE8 (runs of one colour within a row, rows bottom-up), as Windows names
// .rle files.
QByteArray Rle8Bitmap(const QImage& picture)
{
    const Indexed indexed = IndexedOf(picture);
    const int width = picture.width();
    QByteArray data;
    for (int y = picture.height() - 1; y >= 0; --y) {
        const char* row = indexed.indices.constData() + qsizetype(y) * width;
        for (int x = 0; x < width;) {
            int run = 1;
            while (x + run < width && run < 255 && row[x + run] == row[x])
                ++run;
            data += char(run);
            data += row[x];
            x += run;
        }
        data += QByteArray("\0\0", 2); // end of the row
    }
    data += QByteArray("\0\1", 2); // end of the picture
    QByteArray palette;
    for (QRgb c : indexed.colors)
        palette += QByteArray(1, char(qBlue(c))) + char(qGreen(c)) + char(qRed(c)) + '\0';
    return badpic::Bmp(width, picture.height(), 8, 1, palette, data);
}

QByteArray GifOf(const QImage& picture)
{
    const Indexed indexed = IndexedOf(picture);
    badpic::GifFrame frame;
    frame.screenWidth = frame.width = picture.width();
    frame.screenHeight = frame.height = picture.height();
    frame.global = indexed.colors;
    frame.pixels = indexed.indices;
    return badpic::Gif(frame);
}

// Writes a picture in the format `maker` names to `path`: Qt's writer where it writes the format,
// the test's own GIF and RLE8 writers, or the committed sample (tests/formats/, made by
// make-samples.sh) of a format Qt reads only. A square picture, as an Apple icon must be.
bool MakeSample(const QString& maker, const QString& path)
{
    const QString committed = kSource + "/tests/formats/sample." + maker;
    if (QFile::exists(committed))
        return WriteFile(path, ReadAll(committed));
    const QImage picture = uitest::ShapesPicture(16, 16);
    if (maker == QLatin1String("gif"))
        return WriteFile(path, GifOf(picture));
    if (maker == QLatin1String("rle"))
        return WriteFile(path, Rle8Bitmap(picture));
    // A PNM file is one of the three it stands for.
    const QByteArray format = maker == QLatin1String("pnm") ? "ppm" : maker.toLatin1();
    if (!QImageWriter::supportedImageFormats().contains(format)) {
        qWarning("Qt writes no %s here", format.constData());
        return false;
    }
    QImageWriter writer(path, format);
    return writer.write(picture) || (qWarning("%s", qPrintable(writer.errorString())), false);
}

// The system's MIME database: its types, and the types of each file name pattern.
struct MimeDatabase
{
    QStringList types;
    QMultiHash<QString, QString> globs; // "*.tga" -> "image/x-tga"
};

MimeDatabase ReadMimeDatabase()
{
    MimeDatabase db;
    db.types = QString::fromUtf8(ReadAll(kMimeDatabase + "/types"))
                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // globs2: "weight:type:pattern[:flags]" a line.
    const QString globs = QString::fromUtf8(ReadAll(kMimeDatabase + "/globs2"));
    for (const QString& line : globs.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(':'));
        if (!line.startsWith(QLatin1Char('#')) && fields.size() >= 3)
            db.globs.insert(fields[2].toLower(), fields[1]);
    }
    return db;
}

} // namespace

class Formats : public QObject, uitest::MainWindowFixture
{
    Q_OBJECT

    const QList<InputFormat> formats_ = InputFormats();

private slots:
    void initTestCase() { QVERIFY(!formats_.isEmpty()); }

    // What a file manager knows a file by: every listed type is a type of the system's database
    // (not an alias such as image/x-mng, which it never gives a file), and it is the type the
    // database gives a file of each listed suffix.
    void typesAreTheSystemDatabases_data()
    {
        QTest::addColumn<QStringList>("suffixes");
        QTest::addColumn<QString>("type");
        for (const InputFormat& f : formats_)
            QTest::addRow("%s", qPrintable(f.name)) << f.suffixes << f.type;
    }

    void typesAreTheSystemDatabases()
    {
        QFETCH(QStringList, suffixes);
        QFETCH(QString, type);
        if (!QFile::exists(kMimeDatabase + "/types"))
            QSKIP("no MIME database in /usr/share/mime (package shared-mime-info)");
        static const MimeDatabase db = ReadMimeDatabase();
        QVERIFY2(db.types.contains(type), qPrintable(type + " is no type of " + kMimeDatabase));
        for (const QString& suffix : suffixes) {
            const QStringList known = db.globs.values("*." + suffix);
            QVERIFY2(known.contains(type),
                qPrintable("the database knows ." + suffix + " as " + known.join(", ")));
        }
    }

    // The desktop entry that CMake made lists exactly the table's types.
    void desktopEntryListsTheTable()
    {
        QStringList types;
        for (const InputFormat& f : formats_)
            types << f.type;
        const QString entry = QString::fromUtf8(ReadAll(QStringLiteral(RAKUNE_DESKTOP_ENTRY)));
        static const QRegularExpression line(
            QStringLiteral("^MimeType=(.*)$"), QRegularExpression::MultilineOption);
        QCOMPARE(line.match(entry).captured(1), types.join(QLatin1Char(';')) + u';');
    }

    // The README's table is the table, and its install line names every package the table needs.
    void readmeShowsTheTable()
    {
        QStringList expected { QStringLiteral("| format | file names | type | Debian package |"),
            QStringLiteral("|---|---|---|---|") };
        for (const InputFormat& f : formats_) {
            QStringList names;
            for (const QString& s : f.suffixes)
                names << "`." + s + "`";
            expected << QStringLiteral("| %1 | %2 | `%3` | `%4` |")
                            .arg(f.name, names.join(QStringLiteral(", ")), f.type, f.package);
        }
        const QStringList readme
            = QString::fromUtf8(ReadAll(kSource + "/README.md")).split(QLatin1Char('\n'));
        const qsizetype start = readme.indexOf(expected.first());
        QVERIFY2(start >= 0, "the README has no table of the formats read");
        QStringList shown;
        for (qsizetype i = start; i < readme.size() && readme[i].startsWith(QLatin1Char('|')); ++i)
            shown << readme[i];
        QVERIFY2(
            shown == expected, qPrintable("the README's table should be:\n" + expected.join('\n')));
        const QString install = "sudo apt-get install " + Packages(formats_).join(QLatin1Char(' '));
        QVERIFY2(readme.contains(install), qPrintable("the README should say: " + install));
    }

    // ./run and ./test install every package whose reader a format needs.
    void scriptsInstallThePackages()
    {
        const auto r = RunProgram(QStringLiteral("bash"),
            { QStringLiteral("-c"),
                QStringLiteral("source \"$0\" && printf '%s\\n' \"${RAKUNE_RUN_PACKAGES[@]}\""),
                kSource + "/scripts/common.sh" });
        QCOMPARE(r.exitCode, 0);
        const QStringList installed = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& package : Packages(formats_))
            QVERIFY2(installed.contains(package),
                qPrintable(package + " is not in RAKUNE_RUN_PACKAGES: " + installed.join(' ')));
    }

    void init()
    {
        if (QTest::currentTestFunction() == QLatin1String("opensInBothPrograms"))
            QVERIFY(open());
    }

    void cleanup()
    {
        if (!frm)
            return;
        QString why;
        QVERIFY2(close(&why), qPrintable(why));
    }

    void opensInBothPrograms_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("maker");
        for (const InputFormat& f : formats_)
            for (const QString& suffix : f.suffixes)
                QTest::addRow("%s .%s", qPrintable(f.name), qPrintable(suffix))
                    << "sample." + suffix << suffix;
        // The content decides where it is plainly another format than the name says.
        QTest::addRow("a PNG named .tga") << "png.tga"
                                          << "png";
        QTest::addRow("an icon named .tga") << "icon.tga"
                                            << "ico";
        QTest::addRow("a BMP named .jpg") << "bmp.jpg"
                                          << "bmp";
        QTest::addRow("a TIFF named .png") << "tiff.png"
                                           << "tiff";
        QTest::addRow("a PPM named .pbm") << "ppm.pbm"
                                          << "ppm";
    }

    void opensInBothPrograms()
    {
        QFETCH(QString, file);
        QFETCH(QString, maker);
        const QString picture = path(file);
        QVERIFY(MakeSample(maker, picture));
        // What the picture is: what Qt's reader reads by the file's name.
        QImageReader byName(picture);
        const QImage expected = byName.read().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(!expected.isNull(), qPrintable(byName.errorString()));
        // The size that the memory checks go by, where the header tells one.
        const QSize header = PictureHeaderSize(picture);
        if (header.isValid())
            QCOMPARE(header, expected.size());

        const QString fromCli = path(QStringLiteral("cli.bmp"));
        const auto cli
            = RunRakuneCli({ QStringLiteral("-q"), QStringLiteral("-o"), fromCli, picture });
        QVERIFY2(cli.exitCode == 0, qPrintable(cli.err));

        state.EdgeColor = 0; // black, rakune-cli's default
        load(picture);
        QVERIFY2(frm->cmdRakune->isEnabled(), "the load failed");
        QCOMPARE(uitest::ImageOf(picSrc()), expected);
        frm->cmdRakune->click();
        QVERIFY(frm->cmdSave->isEnabled());
        const QString fromDesktop = path(QStringLiteral("desktop.bmp"));
        save(fromDesktop);
        QVERIFY(QFile::exists(fromDesktop));
        QCOMPARE(ReadAll(fromCli), ReadAll(fromDesktop));
    }
};

RAKUNE_UI_TEST_MAIN(Formats)
#include "tst_formats.moc"
