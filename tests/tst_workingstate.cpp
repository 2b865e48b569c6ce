// SPDX-License-Identifier: MIT
// Start-up defaults of the working state and the screen scale factors.

#include "core/workingstate.h"

#include <QTest>
#include <algorithm>
#include <utility>
#include <vector>

class TestWorkingState : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        WorkingState s;
        s.BackgroundColor = 1;
        s.EdgeColor = 2;
        s.ImageWidth = 3;
        s.ImageHeight = 2;
        s.PixelBuffer.recreate({ .width = 3, .height = 2 });
        s.resetToDefaults(12, 12);
        QCOMPARE(s.BackgroundColor, 0x00FFFFFFu);
        QCOMPARE(s.EdgeColor, 0x00FFFFFFu);
        QCOMPARE(s.ScreenTwipsX, 12);
        QCOMPARE(s.ScreenTwipsY, 12);
        QCOMPARE(s.ImageWidth, 0);
        QCOMPARE(s.ImageHeight, 0);
        QVERIFY(s.PixelBuffer.empty());
    }

    // The colour source reads the state's colours at every use, not when it was made.
    void colorsAreReadAtEveryUse()
    {
        WorkingState s;
        const ColorSource colors = s.colors();
        s.BackgroundColor = 0x00123456;
        s.EdgeColor = 0x00ABCDEF;
        QCOMPARE(colors.background(), 0x00123456u);
        QCOMPARE(colors.edge(), 0x00ABCDEFu);
    }

    // Small grids and grids of several MiB (which take memory of their own from the system),
    // growing and shrinking: the new grid is all zero, whatever the old one held.
    void recreateDiscardsTheOldBuffer_data()
    {
        QTest::addColumn<int>("w1");
        QTest::addColumn<int>("h1");
        QTest::addColumn<int>("w2");
        QTest::addColumn<int>("h2");
        QTest::addRow("small") << 3 << 2 << 2 << 2;
        QTest::addRow("large, smaller") << 1024 << 1024 << 1000 << 600;
        QTest::addRow("large, larger") << 1000 << 600 << 1030 << 1024;
        QTest::addRow("large to small") << 1024 << 1024 << 3 << 3;
        QTest::addRow("small to large") << 3 << 3 << 1024 << 1024;
        QTest::addRow("same count") << 1024 << 1024 << 2048 << 512;
    }

    void recreateDiscardsTheOldBuffer()
    {
        QFETCH(int, w1);
        QFETCH(int, h1);
        QFETCH(int, w2);
        QFETCH(int, h2);
        PixelGrid g({ .width = w1, .height = h1 });
        QCOMPARE(g.width(), w1);
        QCOMPARE(g.height(), h1);
        QVERIFY(
            std::all_of(g.data(), g.data() + g.pixelCount(), [](ColorValue v) { return v == 0; }));
        std::fill(g.data(), g.data() + g.pixelCount(), 0x00ABCDEFu);
        g.recreate({ .width = w2, .height = h2 });
        QCOMPARE(g.pixelCount(), std::size_t(h2) * std::size_t(w2));
        QCOMPARE(g.height(), h2);
        QCOMPARE(g.width(), w2);
        QVERIFY(
            std::all_of(g.data(), g.data() + g.pixelCount(), [](ColorValue v) { return v == 0; }));
        g.setPixel(w2 - 1, h2 - 1, 1); // the whole of it can be written, row by row from the top
        QCOMPARE(g.pixel(w2 - 1, h2 - 1), 1u);
        QCOMPARE(g.data()[g.pixelCount() - 1], 1u);
        g.setPixel(1, 0, 2);
        QCOMPARE(g.data()[1], 2u);
    }

    // A PixelBuffer that views a surface reads and writes the surface's pixels; a copy of it has
    // pixels of its own, a move keeps the view, and recreate() or release() leave the surface's
    // pixels alone.
    void pixelBufferViewingASurface()
    {
        PictureSurface owner(3, 2);
        for (std::int32_t i = 0; i < 6; ++i)
            owner.setPixel(i % 3, i / 3, ColorValue(i + 1));
        ResultPixels buffer;
        buffer.recreate({ .width = 3, .height = 3 });
        QCOMPARE(buffer.ownedBytes(), 9 * sizeof(ColorValue));
        buffer.viewOf(owner);
        QVERIFY(buffer.isView());
        QCOMPARE(buffer.ownedBytes(), std::size_t(0));
        QCOMPARE(buffer.size(), owner.size());
        QCOMPARE(buffer.pixel(0, 1), 4u);
        buffer.pixels().setPixel(2, 0, 9);
        QCOMPARE(owner.getPixel(2, 0), 9u);

        ResultPixels copy = buffer;
        QVERIFY(!copy.isView());
        QVERIFY(SamePixels(copy, buffer));
        copy.pixels().setPixel(0, 0, 8);
        QCOMPARE(owner.getPixel(0, 0), 1u);

        ResultPixels moved = std::move(buffer);
        QVERIFY(moved.isView());
        QCOMPARE(moved.row(1), owner.row(1));
        QVERIFY(buffer.empty()); // NOLINT(bugprone-use-after-move): what a move leaves is the point

        moved.recreate({ .width = 3, .height = 2 });
        QVERIFY(!moved.isView());
        QCOMPARE(moved.pixel(2, 0), 0u);
        QCOMPARE(owner.getPixel(2, 0), 9u);
        moved.viewOf(owner);
        moved.release();
        QVERIFY(moved.empty());
        QVERIFY(!moved.isView());
        QCOMPARE(owner.getPixel(2, 0), 9u);
    }

    void twipsPerPixel_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("twips");
        QTest::addRow("96 dpi") << 96.0 << 15;
        QTest::addRow("120 dpi") << 120.0 << 12;
        QTest::addRow("144 dpi") << 144.0 << 10;
        QTest::addRow("192 dpi: 7.5 rounds to even") << 192.0 << 8;
        QTest::addRow("288 dpi: 5") << 288.0 << 5;
        QTest::addRow("576 dpi: 2.5 rounds to even") << 576.0 << 2;
        QTest::addRow("110 dpi: 13.09") << 110.0 << 13;
    }

    void twipsPerPixel()
    {
        QFETCH(double, dpi);
        QFETCH(int, twips);
        QCOMPARE(TwipsPerPixel(dpi), twips);
    }
};

QTEST_GUILESS_MAIN(TestWorkingState)
#include "tst_workingstate.moc"
