// SPDX-License-Identifier: MIT
// Every frame of a GIF as a viewer shows it (decode/gifframes.h): small GIFs built with giflib,
// each disposal mode, transparency, interlacing, local colour maps and clipping, against frames
// worked out by hand; and the files that must be refused before anything is decoded.

#include "decode/gifframes.h"
#include "tests/support/gifbuilder.h"
#include "tests/support/textpicture.h"

#include <QTest>

using namespace giftest;

namespace {

// The global map of the cases: '.' white, '#' the shape colour, 'g' green, 'b' blue.
const std::vector<std::uint32_t> kGlobal = { 0xFFFFFF, 0x102040, 0x00FF00, 0x0000FF };

// A composed frame as letters, '_' for a transparent pixel.
QString Letters(const GifFrames& frames)
{
    QString out;
    for (std::int32_t y = 0; y < frames.height(); ++y) {
        out += QLatin1Char('\n');
        for (std::int32_t x = 0; x < frames.width(); ++x) {
            const std::uint32_t c
                = frames.canvas()[std::size_t(y) * std::size_t(frames.width()) + std::size_t(x)];
            out += QLatin1Char((c >> 24) == 0 ? '_'
                                              : textpic::LetterOf(MakeColor(std::uint8_t(c >> 16),
                                                  std::uint8_t(c >> 8), std::uint8_t(c))));
        }
    }
    return out;
}

QString Letters(const QStringList& rows)
{
    return QLatin1Char('\n') + rows.join(QLatin1Char('\n'));
}

Frame With(Frame f, int disposal, int transparent = -1)
{
    f.disposal = disposal;
    f.transparent = transparent;
    return f;
}

Animation Screen(std::int32_t width, std::int32_t height, std::vector<Frame> frames)
{
    return { width, height, kGlobal, -1, std::move(frames) };
}

} // namespace

Q_DECLARE_METATYPE(Animation)
Q_DECLARE_METATYPE(QList<QStringList>)

class TestGifFrames : public QObject
{
    Q_OBJECT

private slots:
    void composesAsAViewer_data()
    {
        QTest::addColumn<Animation>("animation");
        QTest::addColumn<QList<QStringList>>("expected");
        const QStringList ring = { "####", "#..#", "####" };
        QTest::addRow("disposal 1 keeps the canvas")
            << Screen(4, 3, { With(FrameOf(0, 0, ring), 1), With(FrameOf(1, 1, { "gg" }), 0) })
            << QList<QStringList> { ring, { "####", "#gg#", "####" } };
        QTest::addRow("disposal 2 clears to transparent; the screen starts transparent")
            << Screen(4, 3, { With(FrameOf(0, 0, { "##", "##" }), 2), FrameOf(3, 2, { "g" }) })
            << QList<QStringList> { { "##__", "##__", "____" }, { "____", "____", "___g" } };
        QTest::addRow("disposal 3 restores what the frame covered")
            << Screen(4, 3,
                   { With(FrameOf(0, 0, { "....", "....", "...." }), 1),
                       With(FrameOf(1, 0, { "gg", "gg" }), 3), FrameOf(0, 2, { "b" }) })
            << QList<QStringList> { { "....", "....", "...." }, { ".gg.", ".gg.", "...." },
                   { "....", "....", "b..." } };
        QTest::addRow("a transparent index leaves the canvas") << Screen(4, 3,
            { With(FrameOf(0, 0, ring), 1), With(FrameOf(0, 0, { "g.g.", "g.g.", "g.g." }), 1, 2) })
                                                               << QList<QStringList> { ring,
                                                                      { "#.#.", "#...", "#.#." } };
        QTest::addRow("a frame partly outside the screen is clipped")
            << Screen(4, 3,
                   { With(FrameOf(0, 0, { "....", "....", "...." }), 1),
                       FrameOf(2, 2, { "ggg", "ggg" }) })
            << QList<QStringList> { { "....", "....", "...." }, { "....", "....", "..gg" } };
        const QStringList stripes = { "..", "##", "gg", "bb", "..", "##", "gg", "bb", "..", "##" };
        Frame interlaced = FrameOf(0, 0, stripes);
        interlaced.interlaced = true;
        QTest::addRow("interlaced rows in their places")
            << Screen(2, 10, { interlaced }) << QList<QStringList> { stripes };
        // Local map: index 0 blue, 1 green; the next frame without one takes the global map.
        Frame local = FrameOf(0, 0, { ".#", "#." });
        local.localColors = { 0x0000FF, 0x00FF00 };
        QTest::addRow("a local colour map, then the global one again")
            << Screen(2, 2, { With(local, 1), FrameOf(0, 0, { "#" }) })
            << QList<QStringList> { { "bg", "gb" }, { "#g", "gb" } };
    }

    void composesAsAViewer()
    {
        QFETCH(Animation, animation);
        QFETCH(QList<QStringList>, expected);
        const QByteArray bytes = BuildGif(animation);
        GifFrames frames(
            reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
        std::string why;
        QVERIFY2(frames.scan(kMaxPixels, &why), why.c_str());
        QCOMPARE(frames.frameCount(), expected.size());
        for (const QStringList& frame : expected) {
            QVERIFY2(frames.next(&why), why.c_str());
            QCOMPARE(Letters(frames), Letters(frame));
        }
    }

    void keepsDelaysAndLoopCount_data()
    {
        QTest::addColumn<int>("loopCount");
        QTest::addRow("no loop block: once") << -1;
        QTest::addRow("forever") << 0;
        QTest::addRow("three times") << 3;
        QTest::addRow("the largest count") << 65535;
    }

    void keepsDelaysAndLoopCount()
    {
        QFETCH(int, loopCount);
        const std::vector<int> delays = { 5, 0, 120, 65535 };
        Animation a = Screen(2, 1, {});
        a.loopCount = loopCount;
        for (const int delay : delays) {
            a.frames.push_back(FrameOf(0, 0, { "#." }));
            a.frames.back().delay = delay;
        }
        const QByteArray bytes = BuildGif(a);
        GifFrames frames(
            reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
        std::string why;
        QVERIFY2(frames.scan(kMaxPixels, &why), why.c_str());
        QCOMPARE(frames.loopCount(), loopCount);
        for (const int delay : delays) {
            QVERIFY2(frames.next(&why), why.c_str());
            QCOMPARE(frames.delay(), delay);
        }
    }

    // Refused by scan(), before any frame is decoded, with a reason that says what is wrong.
    void refusesBrokenFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const Animation two
            = Screen(4, 3, { FrameOf(0, 0, { "####", "#..#", "####" }), FrameOf(1, 1, { "gg" }) });
        const QByteArray good = BuildGif(two);
        QTest::addRow("cut in the header") << good.left(10) << "ends early";
        QTest::addRow("cut in the second frame's data")
            << good.left(FrameDataOffset(good, 1) + 2) << "ends early (frame 2)";
        QTest::addRow("cut before the trailer") << good.left(good.size() - 1) << "ends early";
        // The global map taken out of the file (giflib's encoder would not write the frames).
        QByteArray noMap = good;
        noMap.remove(13, 3 * (2 << (uchar(noMap[10]) & 7)));
        noMap[10] = char(uchar(noMap[10]) & 0x7F);
        QTest::addRow("no colour map at all") << noMap << "frame 1 has no colour map";
        Animation outside = two;
        outside.frames.push_back(FrameOf(4, 0, { "g" }));
        QTest::addRow("a frame wholly outside the screen")
            << BuildGif(outside) << "frame 3 (1 × 1 at 4, 0) lies wholly outside the 4 × 3 screen";
        QTest::addRow("no frames") << BuildGif(Screen(4, 3, {})) << "no frames";
        QByteArray empty = good;
        empty[6] = 0;
        empty[7] = 0;
        QTest::addRow("a screen of no width") << empty << "no pixels (0 × 3)";
        QByteArray huge = BuildGif(Screen(65535, 65535, { FrameOf(0, 0, { "#" }) }));
        QTest::addRow("a screen beyond the outline's size")
            << huge << "65535 × 65535 animation is too large";
        Animation many = Screen(1, 1, {});
        many.frames.assign(std::size_t(GifFrames::kMaxFrames) + 1, FrameOf(0, 0, { "#" }));
        QTest::addRow("more frames than are taken") << BuildGif(many) << "more than 100000 frames";
        QTest::addRow("not a GIF") << QByteArray("\x89PNG\r\n\x1a\n0000000000000") << "not a GIF";
    }

    void refusesBrokenFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        GifFrames frames(
            reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
        std::string why;
        QVERIFY(!frames.scan(kMaxPixels, &why));
        QVERIFY2(QString::fromStdString(why).contains(reason), why.c_str());
    }

    // Pixel data that is damaged past the structure scan() looks at fails next() with a reason.
    void damagedPixelsFailTheirFrame()
    {
        Animation a = Screen(8, 8, {});
        for (int i = 0; i < 2; ++i)
            a.frames.push_back(FrameOf(0, 0, QStringList(8, QStringLiteral("#.g.b.#."))));
        QByteArray bytes = BuildGif(a);
        const qsizetype data = FrameDataOffset(bytes, 1);
        QVERIFY(data > 0);
        const int blockSize = uchar(bytes[data + 1]);
        for (int k = 0; k < blockSize; ++k)
            bytes[data + 2 + k] = char(0xFF);
        GifFrames frames(
            reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
        std::string why;
        QVERIFY2(frames.scan(kMaxPixels, &why), why.c_str());
        QVERIFY2(frames.next(&why), why.c_str());
        QVERIFY(!frames.next(&why));
        QVERIFY2(QString::fromStdString(why).contains(QLatin1String("frame 2")), why.c_str());
    }

private:
    static constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 29;
};

QTEST_GUILESS_MAIN(TestGifFrames)
#include "tst_gifframes.moc"
