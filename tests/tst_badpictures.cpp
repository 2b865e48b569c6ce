// SPDX-License-Identifier: MIT
// Every crafted bad picture either fails to decode or gives a well-defined picture: the same
// pixels on every decode, whatever the memory held before (no uninitialised pixels).

#include "decode/picturedecoder.h"
#include "tests/support/badpictures.h"
#include "tests/support/testfiles.h"
#include "tests/support/textpicture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

Q_DECLARE_METATYPE(badpic::Outcome)
Q_DECLARE_METATYPE(badpic::GifFrame)

using namespace testfiles;

namespace {

// A pipe holding `bytes` (small enough for the pipe's buffer) with its writing end closed, opened
// as a sequential device like standard input.
bool OpenPipe(QFile& file, const QByteArray& bytes)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return false;
    const bool written
        = ::write(ends[1], bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    ::close(ends[1]);
    if (!written || !file.open(ends[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(ends[0]);
        return false;
    }
    return true;
}

// The argument that makes this program a helper: it decodes every file of the corpus in the
// given folder and prints one line per file.
constexpr char kHashesArgument[] = "--decode-hashes";

// "NAME: SURFACE READ" for every regular file of the corpus: a hash of the decoded surface's
// bytes and of the image ReadPictureImage gives (as the command line keeps its alpha, ARGB32), or
// "fails" for each that fails.
QStringList DecodeHashes(const QString& folder)
{
    QStringList lines;
    for (const badpic::Case& c : badpic::AllCases()) {
        if (c.node != badpic::Node::File)
            continue;
        const QString file = QDir(folder).filePath(c.name);
        QString surfaceHash = QStringLiteral("fails"), readHash = QStringLiteral("fails");
        PictureSurface surface;
        if (DecodePicture(file, kWhite, surface))
            surfaceHash = QString::fromLatin1(
                QCryptographicHash::hash(Pixels(surface), QCryptographicHash::Sha1).toHex());
        QImage image;
        if (ReadPictureImage(file, image)) {
            const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
            QCryptographicHash hash(QCryptographicHash::Sha1);
            for (int y = 0; y < argb.height(); ++y)
                hash.addData(QByteArrayView(reinterpret_cast<const char*>(argb.constScanLine(y)),
                    qsizetype(argb.width()) * 4));
            readHash = argb.isNull() ? QStringLiteral("no conversion")
                                     : QString::fromLatin1(hash.result().toHex());
        }
        lines << QStringLiteral("%1: %2 %3").arg(c.name, surfaceHash, readHash);
    }
    return lines;
}

// DecodeHashes in a fresh process of this program whose allocator fills every block it hands out
// with `fill` (HeapFillEnvironment).
QStringList DecodeHashesInFreshProcess(const QString& folder, int fill, QString* failure)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& variable : HeapFillEnvironment(fill))
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    QProcess helper;
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(
        QCoreApplication::applicationFilePath(), { QString::fromLatin1(kHashesArgument), folder });
    if (!helper.waitForFinished(120000) || helper.exitStatus() != QProcess::NormalExit
        || helper.exitCode() != 0) {
        *failure = QStringLiteral("the helper with fill %1 ended with %2 (%3)")
                       .arg(fill)
                       .arg(helper.exitCode())
                       .arg(helper.errorString());
        return {};
    }
    return QString::fromUtf8(helper.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestBadPictures : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    QList<badpic::Case> cases_ = badpic::AllCases();

private slots:
    void initTestCase() { QVERIFY(badpic::WriteAll(dir_.path(), cases_)); }

    void decode_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<badpic::Outcome>("outcome");
        for (const auto& c : cases_)
            QTest::addRow("%s", qPrintable(c.what)) << dir_.filePath(c.name) << c.outcome;
        QTest::addRow("file removed before the decode")
            << dir_.filePath(QStringLiteral("removed.bmp")) << badpic::Outcome::Fails;
    }

    void decode()
    {
        QFETCH(QString, file);
        QFETCH(badpic::Outcome, outcome);
        const PictureSurface before(3, 2, 0x00123456);
        PictureSurface first = before;
        QString error;
        DirtyHeap(0xA5);
        const bool ok = DecodePicture(file, kWhite, first, &error);
        if (outcome == badpic::Outcome::Fails) {
            QVERIFY2(!ok, "decoded a file that should fail");
            QVERIFY(!error.isEmpty());
            QCOMPARE(Pixels(first), Pixels(before)); // the old picture stays
            QCOMPARE(first.width(), 3);
            return;
        }
        QVERIFY2(ok, qPrintable(error));
        QVERIFY(first.width() > 0 && first.height() > 0);
        for (int fill : { 0x00, 0x5A, 0xFF }) {
            PictureSurface again;
            DirtyHeap(static_cast<unsigned char>(fill));
            QVERIFY(DecodePicture(file, kWhite, again));
            QCOMPARE(again.width(), first.width());
            QCOMPARE(again.height(), first.height());
            QCOMPARE(Pixels(again), Pixels(first));
        }
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                QCOMPARE(first.getPixel(x, y) >> 24, 0u); // a ColorValue, nothing in the top byte

        // The same bytes from a device decode the same.
        QByteArray bytes = ReadAll(file);
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        PictureSurface fromDevice;
        QVERIFY(DecodePicture(buffer, kWhite, fromDevice));
        QCOMPARE(Pixels(fromDevice), Pixels(first));

        // And from a pipe, after asking its header for the size: nothing is consumed by that.
        QFile pipe;
        QVERIFY(bytes.size() < 65536);
        QVERIFY(OpenPipe(pipe, bytes));
        QVERIFY(pipe.isSequential());
        const QSize size = PictureHeaderSize(pipe);
        QVERIFY(!size.isValid() || size == QSize(first.width(), first.height()));
        PictureSurface fromPipe;
        QString pipeError;
        QVERIFY2(DecodePicture(pipe, kWhite, fromPipe, &pipeError), qPrintable(pipeError));
        QCOMPARE(Pixels(fromPipe), Pixels(first));
    }

    // Every file of the corpus decodes to the same bytes in fresh processes whose heap holds
    // different garbage (the allocator fills each block with another byte), by both ways in: a
    // pixel that nobody wrote shows as a difference. The outcomes are those the corpus states.
    void sameBytesInFreshProcesses()
    {
        QString failure;
        const QStringList first = DecodeHashesInFreshProcess(dir_.path(), 85, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QStringList second = DecodeHashesInFreshProcess(dir_.path(), 170, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QStringList files;
        for (const badpic::Case& c : cases_)
            if (c.node == badpic::Node::File)
                files << c.name;
        QCOMPARE(first.size(), files.size());
        QCOMPARE(second.size(), files.size());
        QStringList differ;
        for (qsizetype i = 0; i < files.size(); ++i)
            if (second[i] != first[i])
                differ << first[i] + QStringLiteral(" / ") + second[i];
        QVERIFY2(differ.isEmpty(), qPrintable(differ.join(QLatin1Char('\n'))));
        for (qsizetype i = 0; i < files.size(); ++i) {
            QVERIFY2(first[i].startsWith(files[i] + QLatin1Char(':')), qPrintable(first[i]));
            const badpic::Case& c = *std::find_if(cases_.begin(), cases_.end(),
                [&](const badpic::Case& k) { return k.name == files[i]; });
            const bool fails = first[i].endsWith(QStringLiteral(": fails fails"));
            QVERIFY2(fails == (c.outcome == badpic::Outcome::Fails), qPrintable(first[i]));
            QVERIFY2(!first[i].contains(QStringLiteral("fails")) || fails, qPrintable(first[i]));
        }
    }

    // Pictures too large for Qt's images are refused from their header, with the limit they
    // exceed, by both ways in; the header's size is still told.
    void tooLargeToRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::addRow("RLE8, one row too wide")
            << "too-wide-rle8.bmp"
            << "a 67108888 × 1 picture is too large to read (at most 67108863 pixels a row)";
        QTest::addRow("1 bit, one row too wide")
            << "too-wide-1bit.bmp"
            << "a 67108888 × 1 picture is too large to read (at most 67108863 pixels a row)";
        QTest::addRow("4-bit icon with 2^31 colours")
            << "ico-colour-count-2-31.ico"
            << "the icon's colour table claims 2147483648 colours (at most 256)";
    }

    void tooLargeToRead()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString file = dir_.filePath(name);
        PictureSurface surface(3, 2, 0x00123456);
        QString error;
        QVERIFY(!DecodePicture(file, kWhite, surface, &error));
        QCOMPARE(error, reason);
        QCOMPARE(surface.width(), 3);
        QImage image;
        error.clear();
        QVERIFY(!ReadPictureImage(file, image, &error));
        QCOMPARE(error, reason);
        QVERIFY(image.isNull());
        QByteArray bytes = ReadAll(file);
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        error.clear();
        QVERIFY(!DecodePicture(buffer, kWhite, surface, &error));
        QCOMPARE(error, reason);
    }

    // The limits' own edges: the widest and tallest picture pass, one pixel more is refused with
    // the limits exceeded; an image handed in beyond them is refused by ImageToSurface too.
    void readLimits()
    {
        QVERIFY(WithinReadLimits(kMaxPictureWidth, kMaxPictureHeight));
        QVERIFY(!WithinReadLimits(kMaxPictureWidth + 1, 1));
        QVERIFY(!WithinReadLimits(1, kMaxPictureHeight + 1));
        QCOMPARE(TooLargeToRead(kMaxPictureWidth + 1, kMaxPictureHeight + 1),
            QStringLiteral("a 67108864 × 536870913 picture is too large to read (at most 67108863 "
                           "pixels a row and 536870912 rows)"));
        // The width is Qt's own: the widest row of 32 bits a pixel it holds.
        QVERIFY(!QImage(int(kMaxPictureWidth), 1, QImage::Format_ARGB32).isNull());
        QVERIFY(QImage(int(kMaxPictureWidth) + 1, 1, QImage::Format_ARGB32).isNull());
        const QImage wide(int(kMaxPictureWidth) + 1, 1, QImage::Format_Mono);
        QVERIFY(!wide.isNull());
        PictureSurface surface(3, 2, 0x00123456);
        QVERIFY_THROWS_EXCEPTION(std::length_error, ImageToSurface(wide, kWhite, surface));
        QCOMPARE(surface.width(), 3);
    }

    // A GIF whose first frame has a local colour table decodes to exactly what the same file
    // without that table gives, when the two tables hold the same colours: the pixels the frame
    // does not write are filled as the reader fills them without a local table.
    void gifLikeItsTwin_data()
    {
        QTest::addColumn<badpic::GifFrame>("frame");
        badpic::GifFrame base;
        base.screenWidth = 16;
        base.screenHeight = 12;
        base.global = { qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9) };
        base.background = 1;
        base.top = 2;
        base.width = 16;
        base.height = 10;
        for (int i = 0; i < 160; ++i)
            base.pixels.append(char(i * 7 / 3 % 4));
        QTest::addRow("frame below the top, background index") << base;
        auto variant = [&base](auto change) {
            badpic::GifFrame f = base;
            change(f);
            return f;
        };
        QTest::addRow("transparent index")
            << variant([](badpic::GifFrame& f) { f.transparent = 2; });
        // The reader then takes the flags and the index from what the screen descriptor left in
        // its buffer.
        QTest::addRow("control block without the transparent index")
            << variant([](badpic::GifFrame& f) {
                   f.transparent = 2;
                   f.controlSize = 3;
               });
        QTest::addRow("control block without flags") << variant([](badpic::GifFrame& f) {
            f.transparent = 2;
            f.controlSize = 0;
        });
        QTest::addRow("background index past the table")
            << variant([](badpic::GifFrame& f) { f.background = 9; });
        QTest::addRow("frame inside, data ends early") << variant([](badpic::GifFrame& f) {
            f.left = 3;
            f.width = 10;
            f.height = 7;
            f.pixels.truncate(43);
        });
        QTest::addRow("frame past the screen's right edge") << variant([](badpic::GifFrame& f) {
            f.left = 10;
            f.width = 9;
            f.pixels.truncate(90);
        });
        QTest::addRow("interlaced, data ends early") << variant([](badpic::GifFrame& f) {
            f.interlaced = true;
            f.pixels.truncate(70);
        });
        QTest::addRow("interlaced, transparent, data ends early")
            << variant([](badpic::GifFrame& f) {
                   f.interlaced = true;
                   f.transparent = 3;
                   f.pixels.truncate(100);
               });
    }

    void gifLikeItsTwin()
    {
        QFETCH(badpic::GifFrame, frame);
        badpic::GifFrame withLocal = frame;
        withLocal.local = frame.global.isEmpty()
            ? QList<QRgb> { qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9) }
            : frame.global;
        const QString twinPath = dir_.filePath(QStringLiteral("twin.gif"));
        const QString localPath = dir_.filePath(QStringLiteral("local.gif"));
        QVERIFY(WriteFile(twinPath, badpic::Gif(frame)));
        QVERIFY(WriteFile(localPath, badpic::Gif(withLocal)));
        QImage twin, local;
        QVERIFY(ReadPictureImage(twinPath, twin));
        for (int fill : { 0x00, 0x5A, 0xFF }) {
            DirtyHeap(static_cast<unsigned char>(fill));
            QVERIFY(ReadPictureImage(localPath, local));
            QCOMPARE(local.format(), twin.format());
            QCOMPARE(local.size(), QSize(frame.screenWidth, frame.screenHeight));
            for (int y = 0; y < twin.height(); ++y)
                QVERIFY2(std::memcmp(local.constScanLine(y), twin.constScanLine(y),
                             std::size_t(twin.width()) * 4)
                        == 0,
                    qPrintable(QStringLiteral("row %1 differs").arg(y)));
        }
    }

    // A FIFO, a socket or a device given as the picture is refused at once, without waiting for
    // data (a FIFO without a writer would block the open and the read forever).
    void notRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addRow("FIFO without a writer") << "fifo"
                                               << "is a pipe (FIFO), not a picture file";
        QTest::addRow("socket") << "socket"
                                << "is a socket, not a picture file";
        QTest::addRow("character device") << "device"
                                          << "is a device, not a picture file";
    }

    void notRegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString path = dir_.filePath(kind + QStringLiteral(".bmp"));
        const QByteArray name = QFile::encodeName(path);
        ::unlink(name.constData());
        int made = -1;
        int listener = -1;
        if (kind == QLatin1String("fifo")) {
            made = ::mkfifo(name.constData(), 0600);
        } else if (kind == QLatin1String("socket")) {
            listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            QVERIFY(std::size_t(name.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
            made = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            // A node of its own (the null device's numbers), never the system's /dev.
            made = ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3));
            if (made != 0)
                QSKIP("making a device node needs root");
        }
        QCOMPARE(made, 0);
        const PictureSurface before(3, 2, 0x00123456);
        PictureSurface surface = before;
        QString error;
        QImage image;
        QVERIFY(!DecodePicture(path, kWhite, surface, &error));
        QCOMPARE(error, reason);
        QCOMPARE(Pixels(surface), Pixels(before));
        error.clear();
        QVERIFY(!ReadPictureImage(path, image, &error));
        QCOMPARE(error, reason);
        QVERIFY(!PictureHeaderSize(path).isValid());
        if (listener >= 0)
            ::close(listener);
        ::unlink(name.constData());
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], kHashesArgument) == 0) {
        for (const QString& line : DecodeHashes(QString::fromLocal8Bit(argv[2])))
            std::printf("%s\n", line.toUtf8().constData());
        return 0;
    }
    TestBadPictures test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_badpictures.moc"
