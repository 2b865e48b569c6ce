// Start-up defaults of the working state and the screen scale factors.

#include "core/workingstate.h"

#include <QTest>
#include <algorithm>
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
        s.PixelBuffer.recreate(2, 3);
        s.resetToDefaults(12, 12);
        QCOMPARE(s.BackgroundColor, 0x00FFFFFFu);
        QCOMPARE(s.EdgeColor, 0x00FFFFFFu);
        QCOMPARE(s.ScreenTwipsX, 12);
        QCOMPARE(s.ScreenTwipsY, 12);
        QCOMPARE(s.ImageWidth, 0);
        QCOMPARE(s.ImageHeight, 0);
        QVERIFY(s.PixelBuffer.empty());
    }

    // Small grids and grids of several MiB (which take memory of their own from the system),
    // growing and shrinking: the new grid is all zero, whatever the old one held.
    void recreateDiscardsTheOldBuffer_data()
    {
        QTest::addColumn<int>("h1");
        QTest::addColumn<int>("w1");
        QTest::addColumn<int>("h2");
        QTest::addColumn<int>("w2");
        QTest::addRow("small") << 2 << 3 << 2 << 2;
        QTest::addRow("large, smaller") << 1024 << 1024 << 600 << 1000;
        QTest::addRow("large, larger") << 600 << 1000 << 1024 << 1030;
        QTest::addRow("large to small") << 1024 << 1024 << 3 << 3;
        QTest::addRow("small to large") << 3 << 3 << 1024 << 1024;
        QTest::addRow("same count") << 1024 << 1024 << 512 << 2048;
    }

    void recreateDiscardsTheOldBuffer()
    {
        QFETCH(int, h1);
        QFETCH(int, w1);
        QFETCH(int, h2);
        QFETCH(int, w2);
        PixelGrid g(h1, w1);
        QVERIFY(std::all_of(g.data(), g.data() + g.size(), [](ColorValue v) { return v == 0; }));
        std::fill(g.data(), g.data() + g.size(), 0x00ABCDEFu);
        g.recreate(h2, w2);
        QCOMPARE(g.size(), std::size_t(h2) * std::size_t(w2));
        QCOMPARE(g.height(), h2);
        QCOMPARE(g.width(), w2);
        QVERIFY(std::all_of(g.data(), g.data() + g.size(), [](ColorValue v) { return v == 0; }));
        g.at(h2 - 1, w2 - 1) = 1; // the whole of it can be written
        QCOMPARE(g.at(h2 - 1, w2 - 1), 1u);
    }

    // A shared grid reads and writes the owner's elements; a copy of it has elements of its own,
    // and recreate() leaves the owner's alone.
    void sharedGrid()
    {
        std::vector<ColorValue> owner = { 1, 2, 3, 4, 5, 6 };
        PixelGrid g(3, 3);
        g.share(owner.data(), 2, 3);
        QVERIFY(g.shared());
        QCOMPARE(g.size(), std::size_t(6));
        QCOMPARE(g.at(1, 0), 4u);
        g.at(0, 2) = 9;
        QCOMPARE(owner[2], 9u);

        PixelGrid copy = g;
        QVERIFY(!copy.shared());
        QVERIFY(copy == g);
        copy.at(0, 0) = 8;
        QCOMPARE(owner[0], 1u);

        PixelGrid moved = std::move(g);
        QVERIFY(moved.shared());
        QCOMPARE(moved.row(1), owner.data() + 3);
        QVERIFY(g.empty());

        moved.recreate(2, 3);
        QVERIFY(!moved.shared());
        QCOMPARE(moved.at(0, 2), 0u);
        QCOMPARE(owner[2], 9u);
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
