// SPDX-License-Identifier: MIT
// The plain route in bands (cli/plainstream.h): for every way a picture falls into bands (one
// band, band edges at every row, a last band of one row, one row, one column) and both orders of
// stored rows, the file written band by band is byte for byte the one the whole picture gives
// (read whole, outlined in place, written by the BMP writer); a file that changed since its header
// was read is told, and a failed write ends the run with the failure.

#include "cli/plainstream.h"
#include "core/passes/requestedoutline.h"
#include "decode/plainbitmap.h"
#include "export/bitmapwriter.h"
#include "export/outputfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A plain BMP of mostly background (the colour at the top left) with shapes of three colours, and
// a shape at the bottom left, so that the picture's pixel (0, 0) is found only at its top.
QByteArray MakeBmp(int width, int height, bool topDown, int bits, quint32 seed)
{
    const int stride = (width * bits + 31) / 32 * 4;
    QByteArray b(54 + stride * height, '\0');
    b[0] = 'B';
    b[1] = 'M';
    qToLittleEndian(quint32(b.size()), b.data() + 2);
    qToLittleEndian(quint32(54), b.data() + 10);
    qToLittleEndian(quint32(40), b.data() + 14);
    qToLittleEndian(qint32(width), b.data() + 18);
    qToLittleEndian(qint32(topDown ? -height : height), b.data() + 22);
    qToLittleEndian(quint16(1), b.data() + 26);
    qToLittleEndian(quint16(bits), b.data() + 28);
    const quint32 colours[] = { 0xF0E0D0, 0x102030, 0x804020, 0x00FF00 };
    quint32 state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        const int stored = topDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            const quint32 pick = (state >> 16) % 10;
            quint32 c = pick < 7 ? colours[0] : colours[1 + pick % 3];
            if (x == 0 && y == 0)
                c = colours[0];
            else if (x == 0 && y == height - 1)
                c = colours[1];
            char* p = b.data() + 54 + stored * stride + x * (bits / 8);
            p[0] = char(c & 0xFF);
            p[1] = char((c >> 8) & 0xFF);
            p[2] = char((c >> 16) & 0xFF);
            if (bits == 32)
                p[3] = char(0x5A); // not used
        }
    }
    return b;
}

// The whole picture's BMP, as the plain route writes it when it holds the picture.
QByteArray WholePicture(const QString& path, const OutlineRequest& request)
{
    PictureSurface picture;
    if (!ReadPlainBitmap(path, picture, 0))
        return {};
    OutlineInPlace(request, picture);
    QByteArray bytes;
    WriteBitmap(std::as_const(picture).pixels(), [&](const std::uint8_t* data, std::size_t size) {
        bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    });
    return bytes;
}

struct Input
{
    int fd = -1;
    std::optional<PlainBitmapHeader> header;
    ~Input()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void Open(Input& in, const QString& path)
{
    in.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    in.header = ProbePlainBitmap(path, in.fd);
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestPlainStream : public QObject
{
    Q_OBJECT

private slots:
    void bandsWriteTheWholePicturesBytes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bits");
        QTest::addColumn<qint64>("bandPixels");
        QTest::addColumn<int>("threads");
        // 10 pixels a row and bands of 40 pixels: 4 rows a band.
        for (const bool topDown : { false, true }) {
            const char* order = topDown ? "top-down" : "bottom-up";
            for (const int height : { 15, 16, 17 })
                QTest::addRow("%s, 10 × %d in bands of 4 rows on 3 threads", order, height)
                    << 10 << (topDown ? -height : height) << 24 << qint64(40) << 3;
            QTest::addRow("%s, a band a row on 4 threads", order)
                << 7 << (topDown ? -23 : 23) << 24 << qint64(1) << 4;
            QTest::addRow("%s, one band", order)
                << 33 << (topDown ? -9 : 9) << 24 << qint64(1000) << 1;
            QTest::addRow("%s, one row", order) << 50 << (topDown ? -1 : 1) << 24 << qint64(8) << 2;
            QTest::addRow("%s, one column", order)
                << 1 << (topDown ? -50 : 50) << 24 << qint64(8) << 2;
            QTest::addRow("%s, 1 × 1", order) << 1 << (topDown ? -1 : 1) << 24 << qint64(8) << 2;
            QTest::addRow("%s, 32 bits a pixel", order)
                << 13 << (topDown ? -21 : 21) << 32 << qint64(26) << 3;
        }
        QTest::addRow("the program's own bands") << 1001 << 1000 << 24 << qint64(0) << 0;
    }

    void bandsWriteTheWholePicturesBytes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bits);
        QFETCH(qint64, bandPixels);
        QFETCH(int, threads);
        const QString path = dir_.filePath(QStringLiteral("in.bmp"));
        const QString out = dir_.filePath(QStringLiteral("out.bmp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(MakeBmp(width, std::abs(height), height < 0, bits, quint32(width + height)));
        file.close();
        StreamBands bands;
        if (bandPixels > 0)
            bands.bandPixels = bandPixels;
        bands.threads = threads;

        for (const bool keepCorners : { false, true }) {
            for (const bool givenBackground : { false, true }) {
                OutlineRequest request;
                request.removeCorners = !keepCorners;
                if (givenBackground)
                    request.background.color = ColorValue(0x302010); // the pixels' 0x102030
                request.edge = ColorValue(0x0000FF);
                const QByteArray expected = WholePicture(path, request);
                QVERIFY(!expected.isEmpty());
                Input in;
                Open(in, path);
                QVERIFY(in.header);
                OutputFile output(QFile::encodeName(out).toStdString(),
                    OutputFile::Temporary::Unnamed, OutputFile::Sync::None);
                QVERIFY(StreamPlainBitmap(in.fd, *in.header, request, output, bands));
                output.commit();
                const QByteArray written = ReadAll(out);
                if (written != expected) {
                    qWarning("corners %s, background %s", keepCorners ? "kept" : "removed",
                        givenBackground ? "given" : "picked");
                    QCOMPARE(written.size(), expected.size());
                    for (qsizetype i = 0; i < written.size(); ++i)
                        if (written[i] != expected[i])
                            QFAIL(qPrintable(QStringLiteral("first difference at byte %1").arg(i)));
                }
            }
        }
    }

    // A file cut short after its header was read is told, on one thread and on several.
    void aFileThatChangedIsTold_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addRow("one thread") << 1;
        QTest::addRow("four threads") << 4;
    }

    void aFileThatChangedIsTold()
    {
        QFETCH(int, threads);
        const QString path = dir_.filePath(QStringLiteral("cut.bmp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(MakeBmp(20, 40, false, 24, 7));
        file.close();
        Input in;
        Open(in, path);
        QVERIFY(in.header);
        // The rows at the top of the picture, stored last, are gone.
        QVERIFY(::truncate(QFile::encodeName(path).constData(), 54 + 60 * 30) == 0);
        OutputFile output(
            QFile::encodeName(dir_.filePath(QStringLiteral("cut-out.bmp"))).toStdString());
        StreamBands bands;
        bands.bandPixels = 60;
        bands.threads = threads;
        QVERIFY(!StreamPlainBitmap(in.fd, *in.header, OutlineRequest(), output, bands));
    }

    // A write that fails half-way (past the file size limit) ends the run on every thread, the
    // ones waiting for a free band too, with the output's failure.
    void aFailedWriteIsThrown_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addRow("one thread") << 1;
        QTest::addRow("four threads") << 4;
    }

    void aFailedWriteIsThrown()
    {
        QFETCH(int, threads);
        const QString path = dir_.filePath(QStringLiteral("big.bmp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(MakeBmp(64, 200, true, 24, 3));
        file.close();
        Input in;
        Open(in, path);
        QVERIFY(in.header);
        const std::string name
            = QFile::encodeName(dir_.filePath(QStringLiteral("big-out.bmp"))).toStdString();
        OutputFile output(name);
        StreamBands bands;
        bands.bandPixels = 64;
        bands.threads = threads;
        // A tenth of the file fits; the write past it fails with EFBIG instead of a signal.
        rlimit old {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
        rlimit small = old;
        small.rlim_cur = 4000;
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        std::optional<OutputFailure> failure;
        try {
            StreamPlainBitmap(in.fd, *in.header, OutlineRequest(), output, bands);
        } catch (const OutputFailure& e) {
            failure = e;
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        QVERIFY2(failure, "the failed write was not told");
        QCOMPARE(failure->errorNumber(), EFBIG);
        QCOMPARE(failure->name(), name);
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TestPlainStream)
#include "tst_plainstream.moc"
