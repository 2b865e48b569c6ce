// SPDX-License-Identifier: MIT
// The quick BMP reader: every file it takes comes out exactly as Qt's reader decodes it, and every
// file it must leave to Qt (other headers, bit fields, compression, palettes, cut short, too large,
// not a regular *.bmp file) is declined with the surface untouched.

#include "decode/picturedecoder.h"
#include "decode/plainbitmap.h"
#include "support/badpictures.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <optional>
#include <unistd.h>

namespace {

// Writes four bytes in file order whatever the byte order of the machine. There is no bounds
// check, so the array must already reach at + 4. Calling data() detaches a shared array, so
// changing a copy leaves the original alone.
void Put(QByteArray& b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); }
void Put16(QByteArray& b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); }

struct Layout
{
    // The defaults describe a file the quick reader takes: 5 x 3 at 24 bits has 15 pixel bytes and
    // 1 padding byte per row, 48 bytes of pixels and 102 bytes in all. The decline cases start
    // from it and change what they need.
    int width = 5;
    int height = 3; // negative: top-down
    int bits = 24;
    quint32 compression = 0;
    int infoSize = 40;
    int gap = 0; // bytes between the headers and the pixels
    int planes = 1;
    // Written only when the header is long enough to contain them, or for compression 3 with a gap
    // of at least 12 bytes. Otherwise they have no effect.
    quint32 masks[4] = { 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000 };
};

// A BMP of the layout whose pixel bytes (padding and any fourth byte included) are all made up.
QByteArray MakeBmp(const Layout& l, quint32 seed)
{
    const int rows = l.height < 0 ? -l.height : l.height;
    // Rows are padded to whole 4-byte units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 is
    // 4 units, so 16 bytes. A negative width counts as 0 here, which keeps the array size valid,
    // while the header still receives the negative value.
    const int stride = (std::max(l.width, 0) * l.bits + 31) / 32 * 4;
    const int offset = 14 + l.infoSize + l.gap;
    QByteArray b(offset + stride * rows, '\0');
    b[0] = 'B';
    b[1] = 'M';
    Put(b, 2, quint32(b.size()));
    Put(b, 10, quint32(offset));
    Put(b, 14, quint32(l.infoSize));
    Put(b, 18, quint32(l.width));
    Put(b, 22, quint32(l.height));
    Put16(b, 26, quint16(l.planes));
    Put16(b, 28, quint16(l.bits));
    Put(b, 30, l.compression);
    Put(b, 38, 2835);
    Put(b, 42, 2835);
    // Both branches write at offset 54, just behind the first 40 bytes of the info header. In the
    // long header that is still inside it and takes four masks; with the short header the three
    // masks lie in the gap.
    if (l.infoSize >= 108)
        for (int i = 0; i < 4; ++i)
            Put(b, 54 + 4 * i, l.masks[i]);
    else if (l.compression == 3 && l.gap >= 12)
        for (int i = 0; i < 3; ++i)
            Put(b, 54 + 4 * i, l.masks[i]);
    // Unsigned arithmetic wraps, so a seed gives the same bytes on each platform.
    quint32 state = seed * 2654435761u + 1;
    for (int i = offset; i < b.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // Mostly a few colours, so that equal neighbours occur, some bytes anything.
        const quint32 r = state >> 24;
        // Values of r below 160 collapse to 0, 85, 170 or 255, for example 6 to 170; from 160 on
        // the byte is kept. Padding gets such bytes too, so a reader that mistakes it for pixels
        // shows up.
        b[i] = char(r < 160 ? (r & 3) * 85 : r);
    }
    return b;
}

// What Qt's reader makes of the file, as opaque ColorValues; null when it is not RGB32.
PictureSurface QtDecode(const QString& path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    // A file Qt cannot read and one it reads in another format both give an empty surface.
    // Comparing that with a picture the quick reader took then fails, as it should.
    if (image.isNull() || image.format() != QImage::Format_RGB32)
        return {};
    PictureSurface out(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            out.setPixel(x, y,
                MakeColor(std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p))));
        }
    return out;
}

// The dimensions are compared as well as the pixels, so a 2 x 3 and a 3 x 2 picture with the same
// run of pixels do not pass as equal.
bool SamePixels(const PictureSurface& a, const PictureSurface& b)
{
    return a.width() == b.width() && a.height() == b.height()
        && testfiles::Pixels(a) == testfiles::Pixels(b);
}

// A known picture to put in the surface before a read. After a refusal it must still be there, and
// after a success it must be gone, which catches a reader that reports success without writing.
PictureSurface Marker() { return PictureSurface(2, 1, 0x00123456); }

} // namespace

class TestPlainBitmap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Zero switches off Qt's limit on image memory. The setting is static and so holds for the
        // whole process, including the readers created in QtDecode.
        QImageReader::setAllocationLimit(0);
    }

    void takesAsQtDecodes_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("gap");
        for (const int bits : { 24, 32 })
            for (const int width : { 1, 2, 3, 4, 5, 6, 7, 8, 13, 31, 64 })
                for (const int height : { 3, -3 })
                    for (const int gap : { 0, 12 })
                        QTest::addRow("%d-bit %d x %d%s%s", bits, width,
                            height < 0 ? -height : height, height < 0 ? " top-down" : "",
                            gap ? " data after a gap" : "")
                            << bits << width << height << gap;
        QTest::addRow("24-bit 1 x 1") << 24 << 1 << 1 << 0;
        QTest::addRow("24-bit 1001 x 17 top-down") << 24 << 1001 << -17 << 0;
        QTest::addRow("32-bit 1003 x 17") << 32 << 1003 << 17 << 0;
        // Large enough to be read in bands on several threads.
        QTest::addRow("24-bit 2501 x 1500 in bands") << 24 << 2501 << 1500 << 0;
        QTest::addRow("24-bit 2501 x 1500 top-down in bands") << 24 << 2501 << -1500 << 0;
        QTest::addRow("32-bit 1503 x 1700 in bands") << 32 << 1503 << 1700 << 12;
    }

    void takesAsQtDecodes()
    {
        QFETCH(int, bits);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, gap);
        Layout l;
        l.bits = bits;
        l.width = width;
        l.height = height;
        l.gap = gap;
        const QString path = dir_.filePath(QStringLiteral("plain.bmp"));
        QVERIFY(testfiles::WriteFile(path, MakeBmp(l, quint32(width * 31 + bits))));

        const PictureSurface expected = QtDecode(path);
        QVERIFY(!expected.isNull());
        PictureSurface quick = Marker();
        QVERIFY(ReadPlainBitmap(path, quick, 0));
        QVERIFY(SamePixels(quick, expected));
        QCOMPARE(PlainBitmapSize(path), QSize(expected.width(), expected.height()));
        // The same from a descriptor opened once, headers probed once: the descriptor's offset
        // stays where it was, for a reader that takes the file after a declined read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<PlainBitmapHeader> header = ProbePlainBitmap(path, file.handle());
        QVERIFY(header);
        QCOMPARE(header->size(), QSize(expected.width(), expected.height()));
        PictureSurface probed = Marker();
        QVERIFY(ReadPlainBitmap(file.handle(), *header, probed, 0));
        QVERIFY(SamePixels(probed, expected));
        QCOMPARE(::lseek(file.handle(), 0, SEEK_CUR), off_t(0));
        // And the decoder as a whole, which takes this way first.
        PictureSurface decoded;
        QVERIFY(DecodePicture(path, kWhite, decoded));
        QVERIFY(SamePixels(decoded, expected));
    }

    void declines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // Each case gets a fresh default layout to change and the same seed, so its own change is
        // what sets it apart from the good file.
        auto bmp = [](auto change) {
            Layout l;
            change(l);
            return MakeBmp(l, 7);
        };
        const QByteArray good = bmp([](Layout&) {});
        QTest::addRow("32-bit bit fields") << "a.bmp" << bmp([](Layout& l) {
            l.bits = 32;
            l.compression = 3;
            l.gap = 12;
        });
        QTest::addRow("16-bit bit fields") << "a.bmp" << bmp([](Layout& l) {
            l.bits = 16;
            l.compression = 3;
            l.gap = 12;
        });
        QTest::addRow("V4 header, alpha mask") << "a.bmp" << bmp([](Layout& l) {
            l.bits = 32;
            l.infoSize = 108;
        });
        QTest::addRow("V5 header") << "a.bmp" << bmp([](Layout& l) { l.infoSize = 124; });
        QTest::addRow("16 bits") << "a.bmp" << bmp([](Layout& l) { l.bits = 16; });
        QTest::addRow("8-bit palette") << "a.bmp" << bmp([](Layout& l) {
            l.bits = 8;
            l.gap = 1024;
        });
        QTest::addRow("RLE8") << "a.bmp" << bmp([](Layout& l) {
            l.bits = 8;
            l.compression = 1;
            l.gap = 1024;
        });
        QTest::addRow("24-bit with compression 1")
            << "a.bmp" << bmp([](Layout& l) { l.compression = 1; });
        QTest::addRow("two planes") << "a.bmp" << bmp([](Layout& l) { l.planes = 2; });
        QTest::addRow("width 0") << "a.bmp" << bmp([](Layout& l) { l.width = 0; });
        QTest::addRow("height 0") << "a.bmp" << bmp([](Layout& l) { l.height = 0; });
        QTest::addRow("negative width") << "a.bmp" << bmp([](Layout& l) { l.width = -5; });
        // The byte cut off is padding of the last stored row, so the pixels themselves are
        // complete. The file is still declined, since the size must cover whole rows.
        QTest::addRow("one byte short") << "a.bmp" << good.left(good.size() - 1);
        QTest::addRow("cut in half") << "a.bmp" << good.left(54 + (good.size() - 54) / 2);
        QTest::addRow("headers only") << "a.bmp" << good.left(54);
        QTest::addRow("cut in the header") << "a.bmp" << good.left(30);
        QTest::addRow("empty") << "a.bmp" << QByteArray();
        QByteArray inside = good;
        Put(inside, 10, 20);
        QTest::addRow("pixels said to start inside the header") << "a.bmp" << inside;
        QByteArray os2 = good;
        Put(os2, 14, 12);
        QTest::addRow("OS/2 header") << "a.bmp" << os2;
        QByteArray notBm = good;
        notBm[1] = 'A';
        QTest::addRow("not BM") << "a.bmp" << notBm;
        // The bytes are those of the good file, so these last three cases are declined for their
        // names alone.
        QTest::addRow("named .png") << "a.png" << good;
        QTest::addRow("named .dib") << "a.dib" << good;
        QTest::addRow("no suffix") << "a" << good;
    }

    void declines()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString path = dir_.filePath(name);
        QVERIFY(testfiles::WriteFile(path, bytes));
        PictureSurface surface = Marker();
        QVERIFY(!ReadPlainBitmap(path, surface, 0));
        QVERIFY(SamePixels(surface, Marker()));
        QVERIFY(!PlainBitmapSize(path).isValid());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!ProbePlainBitmap(path, file.handle()));
        QFile::remove(path);
    }

    // A file cut short between the probe and the read (the command line probes when it plans a
    // file and reads when it runs it) is declined with the surface untouched, for Qt's reader to
    // decide what its missing rows become.
    void declinesAFileCutShortAfterTheProbe()
    {
        Layout l;
        l.width = 300;
        l.height = 200;
        const QString path = dir_.filePath(QStringLiteral("shrinks.bmp"));
        const QByteArray bytes = MakeBmp(l, 5);
        QVERIFY(testfiles::WriteFile(path, bytes));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<PlainBitmapHeader> header = ProbePlainBitmap(path, file.handle());
        QVERIFY(header);
        QVERIFY(QFile::resize(path, bytes.size() / 2));
        PictureSurface surface = Marker();
        QVERIFY(!ReadPlainBitmap(file.handle(), *header, surface, 0));
        QVERIFY(SamePixels(surface, Marker()));
        QFile::remove(path);
    }

    void declinesWhatIsNotAFile()
    {
        PictureSurface surface = Marker();
        QVERIFY(!ReadPlainBitmap(dir_.filePath(QStringLiteral("missing.bmp")), surface, 0));
        // A folder with the right suffix gets past a check of the name, so it tests that the
        // reader also asks for a regular file.
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("folder.bmp")));
        QVERIFY(!ReadPlainBitmap(dir_.filePath(QStringLiteral("folder.bmp")), surface, 0));
        QVERIFY(SamePixels(surface, Marker()));
    }

    // Within Qt's allocation limit only, with room to spare: at its edge Qt decides.
    void keepsInsideTheAllocationLimit()
    {
        Layout l;
        l.width = 1000;
        l.height = 1000; // 4 MB as a picture
        const QString path = dir_.filePath(QStringLiteral("limit.bmp"));
        QVERIFY(testfiles::WriteFile(path, MakeBmp(l, 3)));
        PictureSurface surface = Marker();
        // At 4 bytes a pixel the picture takes 4,000,000 bytes, slightly less than 4 * 1024 *
        // 1024, and the file is smaller still. It is declined at a limit of 4 all the same and
        // taken at 6.
        QVERIFY(!ReadPlainBitmap(path, surface, 4));
        QVERIFY(SamePixels(surface, Marker()));
        QVERIFY(ReadPlainBitmap(path, surface, 6));
        QCOMPARE(surface.width(), 1000);
    }

    // The crafted corpus of broken and borderline pictures, each also under a .bmp name: whatever
    // the quick reader takes, Qt decodes to the same pixels.
    void corpusAgreesWithQt()
    {
        const QString folder = dir_.filePath(QStringLiteral("corpus"));
        QVERIFY(QDir().mkpath(folder));
        int taken = 0;
        for (const badpic::Case& c : badpic::AllCases()) {
            // The original name tests the suffix rule, and the added .bmp gets the same bytes past
            // it, so the contents have to decide.
            for (const QString& name : { c.name, c.name + QStringLiteral(".bmp") }) {
                const QString path = folder + QLatin1Char('/') + name;
                if (!testfiles::WriteFile(path, c.bytes))
                    continue; // a folder case, or a name the file system refuses
                PictureSurface quick = Marker();
                if (!ReadPlainBitmap(path, quick, 0)) {
                    QVERIFY2(SamePixels(quick, Marker()), qPrintable(name));
                    QVERIFY2(!PlainBitmapSize(path).isValid(), qPrintable(name));
                    continue;
                }
                ++taken;
                QCOMPARE(PlainBitmapSize(path), QSize(quick.width(), quick.height()));
                QVERIFY2(SamePixels(quick, QtDecode(path)), qPrintable(name));
            }
        }
        // If the reader declined the whole corpus, no comparison with Qt would have been made and
        // the loop would pass without proving anything.
        QVERIFY(taken > 0);
    }

private:
    // Holds the files the tests write and is removed with its contents when the test object is
    // destroyed. initTestCase checks that it could be created before any test uses it.
    QTemporaryDir dir_;
};

// QImage and QImageReader work without a GUI application object, so the test can run where there
// is no display.
QTEST_GUILESS_MAIN(TestPlainBitmap)
#include "tst_plainbitmap.moc"
