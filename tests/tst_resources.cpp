// SPDX-License-Identifier: MIT
// The artwork in resources/: the logo bitmap with its mask, the two window icons and the desktop
// icon. The main window composes the logo strip bit by bit from image and mask, so the mask has to
// match the magenta area exactly; the BMP and ICO headers are checked byte by byte because Qt's
// reader accepts more than the formats the files must keep. The metainfo's screenshots are the
// pictures committed here (the validators, offline, cannot see that).

#include "tests/support/testfiles.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTest>
#include <QXmlStreamReader>

using testfiles::ReadAll;

namespace {

// QImage::pixel() returns an opaque colour with 0xFF in its alpha byte, so the three constants
// carry it too; without it none of the comparisons in the mask test could succeed.
constexpr QRgb kRgbMagenta = 0xFFFF00FF;
constexpr QRgb kRgbWhite = 0xFFFFFFFF;
constexpr QRgb kRgbBlack = 0xFF000000;

QString Resource(const char* name) { return QStringLiteral(RAKUNE_RESOURCES "/") + name; }

// Each byte passes through quint8 first because char may be signed: 0x80 would otherwise widen to
// 0xFFFFFF80 and its sign bits would cover the other byte. The caller checks the size beforehand.
quint32 Le16(const QByteArray& b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8;
}

// The shift binds tighter than the |, so only the upper half moves: the bytes 01 02 03 04 give
// 0x0201 | 0x0403 << 16, which is 0x04030201.
quint32 Le32(const QByteArray& b, int at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

struct ScreenshotImage
{
    QString url;
    QSize size;
};

struct Metainfo
{
    QString repository; // the <url type="vcs-browser">
    QList<ScreenshotImage> screenshots;
    QString error; // the XML reader's, empty when the file was read whole
};

Metainfo ReadMetainfo(const QString& path)
{
    Metainfo info;
    QXmlStreamReader xml(ReadAll(path));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == u"url" && attributes.value(QLatin1String("type")) == u"vcs-browser") {
            info.repository = xml.readElementText();
        } else if (xml.name() == u"image") {
            const QSize size(attributes.value(QLatin1String("width")).toInt(),
                attributes.value(QLatin1String("height")).toInt());
            info.screenshots.append({ xml.readElementText(), size });
        }
    }
    if (xml.hasError())
        info.error = xml.errorString();
    return info;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void logoHeader()
    {
        const QByteArray b = ReadAll(Resource("logo.bmp"));
        // The file header takes 14 bytes and the info header 40. Leaving here on a shorter file
        // keeps the fixed offsets below, the last of them at 46 to 49, inside the array.
        QVERIFY(b.size() >= 54);
        QCOMPARE(b.left(2), QByteArray("BM"));
        QCOMPARE(Le32(b, 2), quint32(b.size()));
        QCOMPARE(Le32(b, 14), 40u); // BITMAPINFOHEADER
        QCOMPARE(qint32(Le32(b, 18)), 127);
        QCOMPARE(qint32(Le32(b, 22)), 50); // positive: rows bottom-up
        QCOMPARE(Le16(b, 26), 1u);
        QCOMPARE(Le16(b, 28), 8u);
        QCOMPARE(Le32(b, 30), 0u); // BI_RGB
        // A stored count of 0 stands for the full palette of an 8-bit bitmap. With 256 entries of
        // 4 bytes the pixels start at 14 + 40 + 1024 = 1078, and the file is 1078 + 6400 = 7478
        // bytes long.
        const quint32 colours = Le32(b, 46) ? Le32(b, 46) : 256;
        QVERIFY(colours <= 256);
        const quint32 offset = Le32(b, 10);
        QCOMPARE(offset, 14 + 40 + 4 * colours);
        QCOMPARE(quint32(b.size()), offset + 128 * 50); // 127 bytes a row, padded to 128
    }

    void logoMaskMatchesTheTransparentArea()
    {
        QImageReader reader(Resource("logo.bmp"));
        QCOMPARE(reader.format(), QByteArray("bmp"));
        const QImage logo = reader.read();
        QVERIFY2(!logo.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(logo.size(), QSize(127, 50));
        QCOMPARE(logo.format(), QImage::Format_Indexed8);
        int transparent = 0;
        // The upper 25 rows hold the image and the lower 25 the mask, so the pixel at 10,3 is
        // paired with the mask pixel at 10,28.
        for (int y = 0; y < 25; ++y) {
            for (int x = 0; x < 127; ++x) {
                const QRgb image = logo.pixel(x, y);
                const QRgb mask = logo.pixel(x, y + 25);
                const QByteArray where = QStringLiteral("at %1,%2").arg(x).arg(y).toLatin1();
                QVERIFY2(mask == kRgbWhite || mask == kRgbBlack, where.constData());
                // Comparing the two conditions catches both mistakes: magenta under a black mask
                // pixel and any other colour under a white one.
                QVERIFY2((image == kRgbMagenta) == (mask == kRgbWhite), where.constData());
                transparent += image == kRgbMagenta;
            }
        }
        QVERIFY(transparent > 0);
        QVERIFY(transparent < 127 * 25); // something is drawn
    }

    void icons_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addRow("main window") << "mainwindow.ico" << QList<int> { 16 };
        // The order counts: sizes[i] is checked against directory entry i and later against image
        // i of Qt's reader.
        QTest::addRow("source window") << "previewwindow.ico" << QList<int> { 32, 16 };
    }

    void icons()
    {
        QFETCH(QString, file);
        QFETCH(QList<int>, sizes);
        const QString path = Resource(qPrintable(file));

        const QByteArray b = ReadAll(path);
        // The directory has a 6-byte header and 16 bytes per entry, so a file with two icons needs
        // at least 38 bytes before any entry may be read.
        QVERIFY(b.size() >= 6 + 16 * sizes.size());
        QCOMPARE(Le16(b, 0), 0u);
        QCOMPARE(Le16(b, 2), 1u); // icon, not cursor
        QCOMPARE(Le16(b, 4), quint32(sizes.size()));
        for (int i = 0; i < sizes.size(); ++i) {
            const int entry = 6 + 16 * i;
            QCOMPARE(int(quint8(b[entry])), sizes[i]);
            QCOMPARE(int(quint8(b[entry + 1])), sizes[i]);
            QCOMPARE(Le16(b, entry + 6), 8u); // 256 colours
            const quint32 at = Le32(b, entry + 12);
            QVERIFY(at + Le32(b, entry + 8) <= quint32(b.size()));
            QCOMPARE(Le32(b, at), 40u);
            QCOMPARE(qint32(Le32(b, at + 4)), sizes[i]);
            // An icon's info header counts the rows of both parts, so a 16-pixel icon states a
            // height of 32.
            QCOMPARE(qint32(Le32(b, at + 8)), 2 * sizes[i]); // colour bitmap and AND mask
            QCOMPARE(Le16(b, at + 14), 8u);
            QCOMPARE(Le32(b, at + 16), 0u);
        }

        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("ico"));
        QCOMPARE(reader.imageCount(), sizes.size());
        for (int i = 0; i < sizes.size(); ++i) {
            QVERIFY(reader.jumpToImage(i));
            const QImage icon = reader.read();
            QVERIFY2(!icon.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(icon.size(), QSize(sizes[i], sizes[i]));
            // One common format lets qAlpha() be applied to each pixel, whatever format the reader
            // chose for the icon.
            const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
            int clear = 0;
            for (int y = 0; y < argb.height(); ++y)
                for (int x = 0; x < argb.width(); ++x)
                    clear += qAlpha(argb.pixel(x, y)) == 0;
            QVERIFY(clear > 0); // the AND mask is read
            QVERIFY(clear < argb.width() * argb.height());
        }
    }

    void desktopIcon()
    {
        QImageReader reader(Resource("rakune.png"));
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage icon = reader.read();
        QVERIFY2(!icon.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(icon.size(), QSize(256, 256));
        // This looks at the image's format, not at its pixels: a fully opaque picture stored with
        // alpha passes as well.
        QVERIFY(icon.hasAlphaChannel());
    }

    // A software centre shows the picture behind the URL at the size the file states; the URL
    // is the committed file as the project's repository serves it, so a screenshot made again at
    // another size, moved, or a repository named differently in two places shows here.
    void metainfoScreenshots()
    {
        const Metainfo info = ReadMetainfo(Resource("rakune.metainfo.xml.in"));
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        const QString github = QStringLiteral("https://github.com/");
        QVERIFY2(info.repository.startsWith(github), qPrintable(info.repository));
        const QString served = QStringLiteral("https://raw.githubusercontent.com/")
            + info.repository.mid(github.size()) + QStringLiteral("/main/");
        QVERIFY(!info.screenshots.isEmpty());
        for (const ScreenshotImage& image : info.screenshots) {
            QVERIFY2(image.url.startsWith(served),
                qPrintable(image.url + QStringLiteral(" is not under ") + served));
            const QString file = Resource("..") + u'/' + image.url.mid(served.size());
            QVERIFY2(QFileInfo::exists(file), qPrintable(file + QStringLiteral(" does not exist")));
            QImageReader reader(file);
            QCOMPARE(reader.format(), QByteArray("png"));
            QVERIFY2(reader.size() == image.size,
                qPrintable(QStringLiteral("%1 is %2x%3, the metainfo says %4x%5")
                               .arg(file)
                               .arg(reader.size().width())
                               .arg(reader.size().height())
                               .arg(image.size.width())
                               .arg(image.size.height())));
        }
    }
};

// QImage and its readers need no window system, so a plain core application is enough.
QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
