// SPDX-License-Identifier: MIT
// The drawing surface: exact pixel storage, raster-op block copies, and what refresh reports.

#include "core/largealloc.h"
#include "core/picturesurface.h"
#include "tests/support/textpicture.h"

#include <QTest>
#include <algorithm>
#include <vector>

using Rect = PictureSurface::Rect;
using Op = PictureSurface::RasterOp;

// The data tables keep their cells as meta-type values, so the enum is made known to Qt for
// addColumn and QFETCH.
Q_DECLARE_METATYPE(PictureSurface::RasterOp)

class TestSurface : public QObject
{
    Q_OBJECT

private slots:
    void storesExactValues()
    {
        // Whatever was stored comes back unchanged, also values no picture would hold.
        PictureSurface s(3, 2, 0x00ABCDEF);
        QCOMPARE(s.getPixel(2, 1), 0x00ABCDEFu);
        // The values include ones with the top byte set, which a 24-bit colour leaves at zero, so
        // a store that masks or normalises its input is noticed.
        const ColorValue odd[] = { 0u, 0x00FFFFFFu, 0xFF000000u, 0x12345678u, 0xFFFFFFFFu };
        // The same pixel is overwritten each time. Bits left over from the value before would
        // show, for instance when 0xFF000000 follows 0x00FFFFFF.
        for (ColorValue v : odd) {
            s.setPixel(1, 1, v);
            QCOMPARE(s.getPixel(1, 1), v);
        }
        QCOMPARE(s.getPixel(0, 1), 0x00ABCDEFu); // neighbours untouched
        QCOMPARE(s.getPixel(2, 1), 0x00ABCDEFu);
    }

    void memoryLayoutIsRgbx()
    {
        // The window layer wraps the backing image as R, G, B, X bytes without conversion.
        PictureSurface s(2, 1);
        // Pixel 1 starts at byte 4. Three different channel values make a swapped order visible,
        // and the 8 bytes a line are two pixels of 4 bytes without padding.
        s.setPixel(1, 0, MakeColor(0x11, 0x22, 0x33));
        const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
        QCOMPARE(s.bytesPerLine(), std::size_t(8));
        QCOMPARE(int(bytes[4]), 0x11);
        QCOMPARE(int(bytes[5]), 0x22);
        QCOMPARE(int(bytes[6]), 0x33);
        QCOMPARE(int(bytes[7]), 0x00);
    }

    void blockCopy_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<ColorValue>("source");
        QTest::addColumn<ColorValue>("destination");
        QTest::addColumn<ColorValue>("expected");
        QTest::addRow("copy") << Op::SrcCopy << 0x00123456u << 0x00FFFFFFu << 0x00123456u;
        // Per byte: FF & ~0F = F0, 00 & ~0F = 00 and F0 & ~0F = F0. Inverting the destination sets
        // its top byte to FF, but the source's zero there clears it again.
        QTest::addRow("erase: S and not D")
            << Op::SrcErase << 0x00FF00F0u << 0x000F0F0Fu << 0x00F000F0u;
        QTest::addRow("erase white mask over black")
            << Op::SrcErase << 0x00FFFFFFu << 0u << 0x00FFFFFFu;
        QTest::addRow("erase black mask") << Op::SrcErase << 0u << 0x00C0C0C0u << 0u;
        // Per byte: FF ^ F0 = 0F, 00 ^ F0 = F0 and FF ^ F0 = 0F.
        QTest::addRow("invert: S xor D")
            << Op::SrcInvert << 0x00FF00FFu << 0x00F0F0F0u << 0x000FF00Fu;
    }

    void blockCopy()
    {
        QFETCH(Op, op);
        QFETCH(ColorValue, source);
        QFETCH(ColorValue, destination);
        QFETCH(ColorValue, expected);

        // Only the 2 by 2 block at 1,1 holds the tested value. The 0x00777777 around it would turn
        // up in the destination if the source offset were applied wrongly.
        PictureSurface src(4, 4, 0x00777777);
        for (int y = 1; y < 3; ++y)
            for (int x = 1; x < 3; ++x)
                src.setPixel(x, y, source);
        PictureSurface dst(5, 5, destination);
        // A new surface counts as changed all over. Refreshing first uses that up, so that
        // pendingChange() at the end reports the copy alone.
        dst.refresh();
        dst.blockCopy(2, 3, 2, 2, src, 1, 1, op);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                // The copied block covers columns 2 and 3 and rows 3 and 4, so it ends exactly at
                // the right... edge of column 3 and at the surface's last row.
                const bool inside = x >= 2 && x < 4 && y >= 3 && y < 5;
                QCOMPARE(dst.getPixel(x, y), inside ? expected : destination);
            }
        QCOMPARE(dst.pendingChange(), (Rect { 2, 3, 2, 2 }));
    }

    void blockCopyClipsToBothSurfaces_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("sx");
        QTest::addColumn<int>("sy");
        QTest::addColumn<Rect>("written");
        QTest::addRow("past the destination's right/bottom")
            << 2 << 2 << 0 << 0 << Rect { 2, 2, 2, 2 };
        // Of the 3 by 3 block one column and two rows fall outside, which leaves 2 by 1 at the
        // origin. The source start has to move along with the cut, by 1 and 2.
        QTest::addRow("negative destination origin") << -1 << -2 << 0 << 0 << Rect { 0, 0, 2, 1 };
        // From 2,1 the 3 by 3 source has only one column and two rows left, so here the source
        // limits the block and not the destination.
        QTest::addRow("source origin near its edge") << 0 << 0 << 2 << 1 << Rect { 0, 0, 1, 2 };
        QTest::addRow("nothing overlaps") << 4 << 0 << 0 << 0 << Rect {};
    }

    void blockCopyClipsToBothSurfaces()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(int, sx);
        QFETCH(int, sy);
        QFETCH(Rect, written);
        PictureSurface src(3, 3);
        // Each source pixel gets a value of its own that tells its place: 1 + x + 10 * y makes the
        // pixel at 1,2 hold 22.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                src.setPixel(x, y, ColorValue(1 + x + 10 * y));
        PictureSurface dst(4, 4, 0x00FFFFFF);
        dst.refresh();
        dst.blockCopy(dx, dy, 3, 3, src, sx, sy, Op::SrcCopy);
        QCOMPARE(dst.pendingChange(), written);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool inside = x >= written.x && x < written.x + written.width
                    && y >= written.y && y < written.y + written.height;
                // Maps a destination pixel back to the source pixel it must come from. With the
                // origin at -1,-2 the pixel 0,0 expects 1 + 1 + 10 * 2 = 22, which is source pixel
                // 1,2.
                const ColorValue want
                    = inside ? ColorValue(1 + (x - dx + sx) + 10 * (y - dy + sy)) : 0x00FFFFFFu;
                QCOMPARE(dst.getPixel(x, y), want);
            }
    }

    void refreshReportsWhatChangedSinceLast()
    {
        PictureSurface s(10, 8);
        std::vector<Rect> shown;
        s.setRefreshHandler([&shown](const Rect& r) { shown.push_back(r); });
        s.refresh(); // a fresh surface is all new
        s.setPixel(3, 2, 1);
        s.setPixel(7, 5, 1);
        s.refresh();
        s.refresh(); // nothing new
        s.markChanged({ 0, 7, 10, 1 });
        s.refresh();
        // The two single pixels are reported as one enclosing rectangle: columns 3 to 7 are 5 wide
        // and rows 2 to 5 are 4 high. A refresh without changes still calls the handler, with an
        // empty rectangle.
        const std::vector<Rect> expected { { 0, 0, 10, 8 }, { 3, 2, 5, 4 }, {}, { 0, 7, 10, 1 } };
        QCOMPARE(shown.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            QCOMPARE(shown[i], expected[i]);
    }

    void takePictureKeepsTheRefreshHandler()
    {
        PictureSurface shown(2, 2);
        int calls = 0;
        Rect last;
        // The handler is set on `shown` before the picture is replaced, and `decoded` has none. A
        // call after takePicture() therefore proves that the surface kept its own, and the
        // rectangle must already have the new size.
        shown.setRefreshHandler([&](const Rect& r) {
            ++calls;
            last = r;
        });
        PictureSurface decoded(5, 3, 0x00010203);
        shown.takePicture(std::move(decoded));
        QCOMPARE(shown.width(), 5);
        QCOMPARE(shown.height(), 3);
        QCOMPARE(shown.getPixel(4, 2), 0x00010203u);
        shown.refresh();
        QCOMPARE(calls, 1);
        QCOMPARE(last, (Rect { 0, 0, 5, 3 }));
    }

    // A surface and a grid hand the same pixels to each other without a copy: x across, y down.
    void pixelsMoveBetweenGridAndSurface()
    {
        PixelGrid grid({ .width = 3, .height = 2 });
        grid.setPixel(2, 1, 0x00ABCDEF);
        // The address is noted before the move; finding it again in the surface and in the grid
        // taken back shows that the pixels were handed on, not copied.
        const ColorValue* memory = grid.data();
        PictureSurface s(std::move(grid));
        QCOMPARE(s.size(), (Size { .width = 3, .height = 2 }));
        QCOMPARE(s.getPixel(2, 1), 0x00ABCDEFu);
        QCOMPARE(s.data(), memory);
        QCOMPARE(s.pendingChange(), (Rect { 0, 0, 3, 2 }));

        const PixelGrid back = s.takePixels();
        // After the hand-over the surface is null and has nothing left to report, although its
        // whole area was pending a moment before.
        QVERIFY(s.isNull());
        QCOMPARE(s.pendingChange(), Rect {});
        QCOMPARE(back.data(), memory);
        QCOMPARE(back.pixel(2, 1), 0x00ABCDEFu);
        // Rows follow each other without gaps: with a width of 3, row 1 column 2 is value 3 + 2 =
        // 5.
        QCOMPARE(back.row(1) + 2, memory + 5);
    }

    // Faulting a fresh block in ahead of its writer leaves it zero and whole, at sizes below,
    // at and well above what is split among threads, and at an odd number of huge pages.
    void prefaultLeavesTheBlockZero_data()
    {
        QTest::addColumn<qulonglong>("bytes");
        QTest::addRow("1 KiB") << (qulonglong(1) << 10);
        QTest::addRow("2 MiB") << (qulonglong(2) << 20);
        QTest::addRow("9 MiB + 5") << (qulonglong(9) << 20) + 5;
        QTest::addRow("67 MiB") << (qulonglong(67) << 20);
    }

    void prefaultLeavesTheBlockZero()
    {
        QFETCH(qulonglong, bytes);
        const std::size_t size = std::size_t(bytes);
        // The block comes zeroed and is released with the size it was allocated with. Prefaulting
        // sits between allocation and first write, because it must not disturb what a writer
        // stores later.
        auto* block = static_cast<unsigned char*>(AllocateZeroed(size));
        PrefaultInParallel(block, size);
        QVERIFY(std::all_of(block, block + size, [](unsigned char c) { return c == 0; }));
        block[size - 1] = 7; // the last byte is there to be written
        QCOMPARE(int(block[size - 1]), 7);
        ReleaseZeroed(block, size);
    }
};

// Surfaces and grids are plain memory here, so no GUI application is started.
QTEST_GUILESS_MAIN(TestSurface)
#include "tst_surface.moc"
