// SPDX-License-Identifier: MIT
// rakune-cli --frames end to end: every frame of a small animated GIF outlined into an animated
// GIF, numbered PNG frames and a sheet, each frame compared pixel by pixel with the outline of that
// frame as a standalone picture; delays and loop count kept; colours kept exact until a frame has
// more than a GIF holds; broken files and usage errors refused without an output file.

#include "decode/gifframes.h"
#include "tests/support/gifbuilder.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace giftest;
using testfiles::RunRakuneCli;

namespace {

const std::vector<std::uint32_t> kGlobal = { 0xFFFFFF, 0x102040, 0x00FF00, 0x0000FF };

// Three frames: a full one, a partial one with a transparent index disposed of to transparency,
// and an interlaced one with a local colour map over part of what that left.
Animation Walk(int loopCount = 2)
{
    Animation a { 8, 6, kGlobal, loopCount, {} };
    Frame first
        = FrameOf(0, 0, { "........", "..##....", "..##....", "........", "......g.", "........" });
    first.disposal = 1;
    first.delay = 5;
    Frame second = FrameOf(3, 2, { "bgbb", "bggb", "bbbb" });
    second.disposal = 2;
    second.transparent = 3;
    second.delay = 0;
    Frame third = FrameOf(0, 0, { "#####", "#..##", "#####", "#####" });
    third.localColors = { 0xFFFFFF, 0x0000FF }; // '.' white, '#' blue
    third.interlaced = true;
    third.delay = 120;
    a.frames = { first, second, third };
    return a;
}

QImage ImageOf(const GifFrames& frames)
{
    QImage image(frames.width(), frames.height(), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(frames.canvas() + std::size_t(y) * std::size_t(frames.width()), image.width(),
            reinterpret_cast<QRgb*>(image.scanLine(y)));
    return image;
}

// Every frame of the GIF `bytes` as composed images; empty when it cannot be read.
QList<QImage> Composed(const QByteArray& bytes, QList<int>* delays = nullptr, int* loops = nullptr)
{
    GifFrames frames(
        reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
    std::string why;
    QList<QImage> images;
    if (!frames.scan(std::uint64_t(1) << 29, &why)) {
        qWarning("%s", why.c_str());
        return images;
    }
    if (loops)
        *loops = frames.loopCount();
    for (int i = 0; i < frames.frameCount(); ++i) {
        if (!frames.next(&why)) {
            qWarning("%s", why.c_str());
            return {};
        }
        images.append(ImageOf(frames));
        if (delays)
            delays->append(frames.delay());
    }
    return images;
}

// Where two pictures differ (a fully transparent pixel equals any other), or an empty text.
QString Difference(const QImage& expected, const QImage& actual)
{
    const QImage a = expected.convertToFormat(QImage::Format_ARGB32);
    const QImage b = actual.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != b.size())
        return QStringLiteral("sizes %1 × %2 and %3 × %4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p != q && (qAlpha(p) != 0 || qAlpha(q) != 0))
                return QStringLiteral("at (%1, %2): expected #%3, got #%4")
                    .arg(x)
                    .arg(y)
                    .arg(p, 8, 16, QLatin1Char('0'))
                    .arg(q, 8, 16, QLatin1Char('0'));
        }
    return {};
}

QString HexColor(QRgb c)
{
    return QStringLiteral("#%1").arg(c & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

} // namespace

class TestCliFrames : public QObject
{
    Q_OBJECT

private slots:
    // The outline of frame k in each of the three outputs is the outline of frame k alone (as a
    // PNG of the composed frame, with the background colour of frame 1).
    void framesAreTheirOwnOutlines_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addRow("the desktop's outline") << QStringList();
        QTest::addRow("corners kept, a red edge") << QStringList { "--keep-corners", "-e", "red" };
        QTest::addRow("transparency is the background") << QStringList { "--alpha" };
        QTest::addRow("thick and grown") << QStringList { "--thickness", "2", "--grow" };
        QTest::addRow("a background given") << QStringList { "--background", "00ff00" };
    }

    void framesAreTheirOwnOutlines()
    {
        QFETCH(QStringList, options);
        QTemporaryDir dir;
        const QDir d(dir.path());
        const QByteArray gif = BuildGif(Walk());
        QVERIFY(testfiles::WriteFile(d.filePath("walk.gif"), gif));
        const QList<QImage> frames = Composed(gif);
        QCOMPARE(frames.size(), 3);
        QStringList single = options;
        if (!options.contains("--alpha") && !options.contains("--background")) {
            const QRgb topLeft = frames[0].pixel(0, 0);
            single << "--background" << HexColor(qAlpha(topLeft) == 0 ? 0xFFFFFF : topLeft);
        }
        QList<QImage> expected;
        for (int k = 0; k < frames.size(); ++k) {
            const QString in = d.filePath(QStringLiteral("frame%1.png").arg(k));
            const QString out = d.filePath(QStringLiteral("single%1.png").arg(k));
            QVERIFY(frames[k].save(in));
            const auto run = RunRakuneCli(QStringList(single) << "-o" << out << in);
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            expected.append(QImage(out));
        }

        // Numbered frames.
        auto run = RunRakuneCli(QStringList(options)
            << "--frames"
            << "-o" << d.filePath("out/") << d.filePath("walk.gif"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(QDir(d.filePath("out")).entryList(QDir::Files | QDir::Hidden),
            QStringList({ "walk-0001.png", "walk-0002.png", "walk-0003.png" }));
        for (int k = 0; k < 3; ++k) {
            const QImage written(
                d.filePath(QStringLiteral("out/walk-%1.png").arg(k + 1, 4, 10, QLatin1Char('0'))));
            const QString why = Difference(expected[k], written);
            QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("frame %1: %2").arg(k + 1).arg(why)));
        }

        // A sheet of two columns: the third frame starts the second row, beside an empty cell.
        run = RunRakuneCli(QStringList(options)
            << "--frames"
            << "--sheet"
            << "2"
            << "-o" << d.filePath("sheet.png") << d.filePath("walk.gif"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QImage sheet(d.filePath("sheet.png"));
        const QSize cell = expected[0].size();
        QCOMPARE(sheet.size(), QSize(2 * cell.width(), 2 * cell.height()));
        for (int k = 0; k < 3; ++k) {
            const QString why = Difference(expected[k],
                sheet.copy(QRect(QPoint((k % 2) * cell.width(), (k / 2) * cell.height()), cell)));
            QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("cell %1: %2").arg(k + 1).arg(why)));
        }
        QImage empty(cell, QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        QCOMPARE(Difference(empty, sheet.copy(QRect(QPoint(cell.width(), cell.height()), cell))),
            QString());

        // The animated GIF, read back as a viewer composes it.
        run = RunRakuneCli(QStringList(options)
            << "--frames"
            << "-o" << d.filePath("walk-out.gif") << d.filePath("walk.gif"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(!run.err.contains("quantised"), qPrintable(run.err));
        const QList<QImage> shown = Composed(testfiles::ReadAll(d.filePath("walk-out.gif")));
        QCOMPARE(shown.size(), 3);
        for (int k = 0; k < 3; ++k) {
            const QString why = Difference(expected[k], shown[k]);
            QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("frame %1: %2").arg(k + 1).arg(why)));
        }
    }

    void keepsDelaysAndLoopCount_data()
    {
        QTest::addColumn<int>("loopCount");
        QTest::addRow("once (no loop block)") << -1;
        QTest::addRow("forever") << 0;
        QTest::addRow("twice more") << 2;
    }

    void keepsDelaysAndLoopCount()
    {
        QFETCH(int, loopCount);
        QTemporaryDir dir;
        const QDir d(dir.path());
        QVERIFY(testfiles::WriteFile(d.filePath("walk.gif"), BuildGif(Walk(loopCount))));
        // The default name, beside the input.
        const auto run = RunRakuneCli({ "--frames", d.filePath("walk.gif") });
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QList<int> delays;
        int loops = -2;
        QCOMPARE(
            Composed(testfiles::ReadAll(d.filePath("walk-outline.gif")), &delays, &loops).size(),
            3);
        QCOMPARE(delays, QList<int>({ 5, 0, 120 }));
        QCOMPARE(loops, loopCount);
    }

    // A GIF frame holds 256 colours: one that has more once the edge colour is added is quantised
    // and said so; one that has exactly 256 stays exact.
    void quantisesOnlyBeyondWhatAFrameHolds_data()
    {
        QTest::addColumn<int>("colours");
        QTest::addColumn<bool>("quantised");
        QTest::addRow("255 colours and the edge") << 255 << false;
        QTest::addRow("256 colours and the edge") << 256 << true;
    }

    void quantisesOnlyBeyondWhatAFrameHolds()
    {
        QFETCH(int, colours);
        QFETCH(bool, quantised);
        // Colour 0 fills the top half (the background); each other colour is one pixel of the
        // bottom half, every other pixel, on colour 1.
        Frame f;
        f.width = 32;
        f.height = 36;
        f.indices.assign(std::size_t(f.width) * std::size_t(f.height), 0);
        for (int i = 2; i < colours; ++i)
            f.indices[std::size_t(f.width) * std::size_t(20 + (i / 16)) + std::size_t(2 * (i % 16))]
                = std::uint8_t(i);
        for (int y = 20; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (std::uint8_t& index
                    = f.indices[std::size_t(y) * std::size_t(f.width) + std::size_t(x)];
                    index == 0)
                    index = 1;
        for (int i = 0; i < colours; ++i)
            f.localColors.push_back(std::uint32_t(0x10 + i) << 16 | std::uint32_t(i * 7 % 256) << 8
                | std::uint32_t(255 - i));
        // Then a white frame, which the global map holds: the writer drops the local map again.
        Frame white;
        white.width = f.width;
        white.height = f.height;
        white.indices.assign(f.indices.size(), 0);
        Animation a { f.width, f.height, {}, -1, { f, white } };
        a.globalColors = { 0xFFFFFF, 0x000000 };
        QTemporaryDir dir;
        const QDir d(dir.path());
        const QByteArray gif = BuildGif(a);
        QVERIFY(testfiles::WriteFile(d.filePath("many.gif"), gif));
        const QList<QImage> frames = Composed(gif);
        QCOMPARE(frames.size(), 2);
        QVERIFY(frames[0].save(d.filePath("frame.png")));
        auto run = RunRakuneCli({ "-o", d.filePath("single.png"), d.filePath("frame.png") });
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        run = RunRakuneCli({ "--frames", "-o", d.filePath("out.gif"), d.filePath("many.gif") });
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.err.contains("frame 1 has more than 256 colours with the outline; quantised"),
            quantised);
        const QList<QImage> shown = Composed(testfiles::ReadAll(d.filePath("out.gif")));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(Difference(frames[1], shown[1]), QString());
        const QString why = Difference(QImage(d.filePath("single.png")), shown[0]);
        QVERIFY2(why.isEmpty() != quantised, qPrintable(why));
    }

    // A broken GIF fails its input with the reason and leaves no output, in every kind of output;
    // pixels found damaged after frames were written take the written frames away again.
    void brokenFilesLeaveNoOutput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray good = BuildGif(Walk());
        QTest::addRow("truncated")
            << good.left(FrameDataOffset(good, 2) + 3) << "ends early (frame 3)";
        QByteArray noMap = good;
        noMap.remove(13, 3 * (2 << (uchar(noMap[10]) & 7)));
        noMap[10] = char(uchar(noMap[10]) & 0x7F);
        // The third frame has a map of its own: the first is the one without.
        QTest::addRow("no colour map") << noMap << "frame 1 has no colour map";
        Animation outside = Walk();
        outside.frames.push_back(FrameOf(8, 0, { "#" }));
        QTest::addRow("a frame outside the screen")
            << BuildGif(outside) << "frame 4 (1 × 1 at 8, 0) lies wholly outside the 8 × 6 screen";
        QByteArray damaged = good;
        const qsizetype data = FrameDataOffset(damaged, 2);
        for (int k = 0; k < uchar(damaged[data + 1]); ++k)
            damaged[data + 2 + k] = char(0xFF);
        QTest::addRow("damaged pixels in the last frame")
            << damaged << "the image data of frame 3 is damaged";
    }

    void brokenFilesLeaveNoOutput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QStringList outputs[] = { { "-o", "out.gif" }, { "-o", "frames/" },
            { "--sheet", "3", "-o", "sheet.png" }, {} };
        for (const QStringList& output : outputs) {
            QTemporaryDir dir;
            QVERIFY(testfiles::WriteFile(QDir(dir.path()).filePath("walk.gif"), bytes));
            QDir(dir.path()).mkdir("frames");
            const auto run
                = RunRakuneCli(QStringList { "--frames" } << output << "walk.gif", dir.path());
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(reason), qPrintable(run.err));
            QCOMPARE(testfiles::Tree(dir.path()),
                QStringList(
                    { "frames: folder", QStringLiteral("walk.gif: file %1").arg(bytes.size()) }));
        }
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::addRow("--sheet without --frames")
            << QStringList { "--sheet", "2", "walk.gif" } << "--sheet goes with --frames";
        QTest::addRow("a PNG input") << QStringList { "--frames", "a.png" }
                                     << "--frames reads animated GIFs only; 'a.png' is not a .gif";
        QTest::addRow("several inputs into one file") << QStringList { "--frames", "-o", "x.gif",
            "walk.gif", "b.gif" } << "with several inputs, --output must be an existing folder";
        QTest::addRow("a GIF named as a PNG") << QStringList { "--frames", "-o", "x.png",
            "walk.gif" } << "--frames writes an animated GIF (.gif)";
        QTest::addRow("--format for the GIF") << QStringList { "--frames", "--format", "png",
            "walk.gif" } << "--format names the format of numbered frames";
        QTest::addRow("standard input") << QStringList { "--frames", "-o", "x.gif", "-" }
                                        << "--frames reads GIF files, not standard input";
        QTest::addRow("no sheet of no columns") << QStringList { "--frames", "--sheet", "0",
            "walk.gif" } << "--sheet wants a whole number";
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(testfiles::WriteFile(QDir(dir.path()).filePath("walk.gif"), BuildGif(Walk())));
        const auto run = RunRakuneCli(arguments, dir.path());
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({ "walk.gif" }));
    }

    // Without --frames a GIF is one picture, its first frame, as before.
    void withoutFramesTheFirstFrameAlone()
    {
        QTemporaryDir dir;
        QVERIFY(testfiles::WriteFile(QDir(dir.path()).filePath("walk.gif"), BuildGif(Walk())));
        const auto run = RunRakuneCli({ "-o", "out.png", "walk.gif" }, dir.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(QImage(QDir(dir.path()).filePath("out.png")).size(), QSize(8, 6));
    }
};

QTEST_GUILESS_MAIN(TestCliFrames)
#include "tst_cli_frames.moc"
