// SPDX-License-Identifier: MIT
// BMPs with channels of other than 8 bits (16-bit files, bit fields of any width, V4/V5 headers)
// decode to true colours: every pixel of each fixture as ImageMagick decoded it, widened by
// repeating the top bits, through every way in (a file, bytes from standard input, with and
// without alpha kept).

#include "decode/bitfieldbitmap.h"
#include "decode/picturedecoder.h"
#include "support/bitfieldfixtures.h"
#include "support/testfiles.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

enum class Entry { ReadImageFile, ReadImageBytes, DecodeFile, DecodeBytes };

QString Hex(QRgb p) { return QStringLiteral("#%1").arg(p, 8, 16, QLatin1Char('0')); }

// The first pixel where `got` (ARGB32) and `expected` differ, or an empty string.
QString FirstDifference(const QImage& got, const QImage& expected)
{
    if (got.size() != expected.size())
        return QStringLiteral("size %1 × %2, expected %3 × %4")
            .arg(got.width())
            .arg(got.height())
            .arg(expected.width())
            .arg(expected.height());
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            if (got.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(Hex(got.pixel(x, y)), Hex(expected.pixel(x, y)));
    return {};
}

constexpr ColorValue kBackdrop = MakeColor(0x12, 0x34, 0x56);

// What DecodePicture must give over kBackdrop as ARGB32: the opaque pixels as they are, the
// transparent ones as the backdrop. Pixels in between (those of alpha fixtures) come out as the
// decode gave them: their blending is not what is tested here.
QImage OverBackdrop(const QImage& expected, const QImage& got)
{
    QImage out = expected;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const int a = qAlpha(expected.pixel(x, y));
            if (a == 0)
                out.setPixel(x, y, qRgb(RedOf(kBackdrop), GreenOf(kBackdrop), BlueOf(kBackdrop)));
            else if (a != 255 && got.valid(x, y))
                out.setPixel(x, y, got.pixel(x, y));
        }
    return out;
}

QImage SurfaceImage(const PictureSurface& surface)
{
    QImage image(surface.width(), surface.height(), QImage::Format_ARGB32);
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x) {
            const ColorValue c = surface.getPixel(x, y);
            image.setPixel(x, y, qRgb(RedOf(c), GreenOf(c), BlueOf(c)));
        }
    return image;
}

} // namespace

Q_DECLARE_METATYPE(Entry)

class TestBitFieldBitmaps : public QObject
{
    Q_OBJECT

private slots:
    void widenChannel_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("widened");
        QTest::addRow("5 bits: 31") << 31u << 5 << 255;
        QTest::addRow("5 bits: 16") << 16u << 5 << 132;
        QTest::addRow("5 bits: 1") << 1u << 5 << 8;
        QTest::addRow("6 bits: 63") << 63u << 6 << 255;
        QTest::addRow("6 bits: 32") << 32u << 6 << 130;
        QTest::addRow("4 bits: 8") << 8u << 4 << 136;
        QTest::addRow("7 bits: 64") << 64u << 7 << 129;
        QTest::addRow("2 bits: 1") << 1u << 2 << 85;
        QTest::addRow("1 bit: 1") << 1u << 1 << 255;
        QTest::addRow("8 bits: 200") << 200u << 8 << 200;
        QTest::addRow("10 bits: 1023") << 1023u << 10 << 255;
        QTest::addRow("10 bits: 515") << 515u << 10 << 128;
    }

    void widenChannel()
    {
        QFETCH(uint, value);
        QFETCH(int, bits);
        QFETCH(int, widened);
        QCOMPARE(int(WidenChannel(value, bits)), widened);
    }

    void matchesIndependentDecode_data()
    {
        QTest::addColumn<int>("fixture");
        QTest::addColumn<Entry>("entry");
        const QList<bitfields::Fixture> all = bitfields::All();
        const std::pair<Entry, const char*> entries[] = {
            { Entry::ReadImageFile, "alpha kept, file" },
            { Entry::ReadImageBytes, "alpha kept, bytes" },
            { Entry::DecodeFile, "over a backdrop, file" },
            { Entry::DecodeBytes, "over a backdrop, bytes" },
        };
        for (int i = 0; i < all.size(); ++i)
            for (const auto& [entry, what] : entries)
                QTest::addRow("%s, %s", qPrintable(all[i].name), what) << i << entry;
    }

    void matchesIndependentDecode()
    {
        QFETCH(int, fixture);
        QFETCH(Entry, entry);
        const bitfields::Fixture f = bitfields::All()[fixture];
        const QImage expected = bitfields::Expected(f);
        QVERIFY2(!expected.isNull(), "the fixture's PAM cannot be read");
        const QString path = bitfields::BmpPath(f);
        QByteArray bytes = testfiles::ReadAll(path);
        QVERIFY(!bytes.isEmpty());
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QString error;

        if (entry == Entry::ReadImageFile || entry == Entry::ReadImageBytes) {
            QImage image;
            const bool ok = entry == Entry::ReadImageFile ? ReadPictureImage(path, image, &error)
                                                          : ReadPictureImage(buffer, image, &error);
            QVERIFY2(ok, qPrintable(error));
            QCOMPARE(image.hasAlphaChannel(), f.alpha());
            const QString diff
                = FirstDifference(image.convertToFormat(QImage::Format_ARGB32), expected);
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        } else {
            PictureSurface surface;
            const bool ok = entry == Entry::DecodeFile
                ? DecodePicture(path, kBackdrop, surface, &error)
                : DecodePicture(buffer, kBackdrop, surface, &error);
            QVERIFY2(ok, qPrintable(error));
            const QImage got = SurfaceImage(surface);
            const QString diff = FirstDifference(got, OverBackdrop(expected, got));
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        }
    }

    // Files shorter than the longest header the layout is read from: white is white.
    void smallestFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const auto bmp = [](quint32 compression, const QByteArray& masks) {
            QByteArray b("BM", 2);
            const auto put = [&b](quint32 v, int size) {
                for (int i = 0; i < size; ++i)
                    b.append(char(v >> (8 * i)));
            };
            const int offset = 54 + int(masks.size());
            put(quint32(offset + 4), 4);
            put(0, 4);
            put(quint32(offset), 4);
            put(40, 4);
            put(1, 4); // width
            put(1, 4); // height
            put(1, 2);
            put(16, 2);
            put(compression, 4);
            put(4, 4);
            b.append(QByteArray(16, '\0')); // resolution and colour counts
            return b + masks + QByteArray("\xff\xff\0\0", 4);
        };
        QTest::addRow("5-5-5, 58 bytes") << bmp(0, {});
        QTest::addRow("5-6-5 bit fields, 70 bytes")
            << bmp(3, QByteArray("\0\xf8\0\0\xe0\x07\0\0\x1f\0\0\0", 12));
    }

    void smallestFiles()
    {
        QFETCH(QByteArray, bytes);
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        PictureSurface surface;
        QString error;
        QVERIFY2(DecodePicture(buffer, kBackdrop, surface, &error), qPrintable(error));
        QCOMPARE(surface.width(), 1);
        QCOMPARE(surface.height(), 1);
        QCOMPARE(surface.getPixel(0, 0), kWhite);
    }

    // A file cut short in a row: the rows before the cut in true colours, the rest as the reader
    // leaves them (black).
    void cutShort_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("completeRows");
        // 9 × 8 bottom-up, 20 bytes a row from byte 66; 13 × 10 bottom-up, 28 bytes from 66.
        QTest::addRow("5-6-5, in the fourth stored row") << "bitfields565-bottomup" << 3;
        QTest::addRow("7-3-1, in the second stored row") << "bitfields-7-3-1" << 1;
    }

    void cutShort()
    {
        QFETCH(QString, name);
        QFETCH(int, completeRows);
        bitfields::Fixture f;
        for (const bitfields::Fixture& candidate : bitfields::All())
            if (candidate.name == name)
                f = candidate;
        const QImage expected = bitfields::Expected(f);
        QVERIFY(!expected.isNull());
        const int stride = (expected.width() * 2 + 3) / 4 * 4;
        const QByteArray whole = testfiles::ReadAll(bitfields::BmpPath(f));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cut.bmp"));
        QVERIFY(testfiles::WriteFile(path, whole.left(66 + completeRows * stride + 7)));

        PictureSurface surface;
        QString error;
        QVERIFY2(DecodePicture(path, kBackdrop, surface, &error), qPrintable(error));
        QImage want = expected;
        for (int y = 0; y < want.height() - completeRows; ++y)
            for (int x = 0; x < want.width(); ++x)
                want.setPixel(x, y, qRgb(0, 0, 0));
        const QString diff = FirstDifference(SurfaceImage(surface), want);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }
};

QTEST_GUILESS_MAIN(TestBitFieldBitmaps)
#include "tst_bitfieldbitmaps.moc"
