// SPDX-License-Identifier: MIT
// Round outlines against their plain definition (every pixel against every source, by squared
// Euclidean distance) on random shapes, for every placement and thickness up to 8, radii beyond
// the picture, and a picture large enough to be shared among threads; shaded outlines on small
// pictures whose colours are worked out by hand.

#include "core/distancetransform.h"
#include "core/outlineextras.h"
#include "core/passes/requestedoutline.h"
#include "tests/support/masks.h"

#include <QPoint>
#include <QRandomGenerator>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <vector>

using masks::Grown;
using masks::RandomMask;

namespace {

struct Plain
{
    std::vector<std::uint8_t> outline;
    std::vector<std::uint32_t> nearest; // outside placement: the leftmost, then upper, nearest
};

// The definition, cell by cell: `cells` already grown where the rule grows. Inside placement's
// sources include every pixel beyond the border; the nearest of those to a pixel is straight
// across the border from it, at min(x + 1, y + 1, width − x, height − y).
Plain PlainRound(const std::vector<std::uint8_t>& cells, std::int32_t width, std::int32_t height,
    std::int32_t radius, bool inside)
{
    auto source = [&](std::int32_t x, std::int32_t y) {
        return (cells[std::size_t(y) * std::size_t(width) + std::size_t(x)] != 0) != inside;
    };
    const std::int64_t r2 = std::int64_t(radius) * radius;
    // Column by column, top to bottom, so that the first of equally near ones is kept.
    std::vector<QPoint> sources;
    for (std::int32_t sx = 0; sx < width; ++sx)
        for (std::int32_t sy = 0; sy < height; ++sy)
            if (source(sx, sy))
                sources.push_back(QPoint(sx, sy));
    Plain plain;
    plain.outline.assign(cells.size(), 0);
    plain.nearest.assign(cells.size(), UINT32_MAX);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (source(x, y))
                continue;
            const std::int64_t across = std::min({ x + 1, y + 1, width - x, height - y });
            std::int64_t best = inside ? across * across : INT64_MAX;
            QPoint at;
            for (const QPoint s : sources) {
                const std::int64_t d
                    = std::int64_t(s.x() - x) * (s.x() - x) + std::int64_t(s.y() - y) * (s.y() - y);
                if (d < best) {
                    best = d;
                    at = s;
                }
            }
            if (best <= r2) {
                plain.outline[i] = 1;
                if (!inside)
                    plain.nearest[i] = std::uint32_t(at.y() * width + at.x());
            }
        }
    return plain;
}

// A mask as rows of 'o' (outline) and '.', so that a failure shows the picture.
template <class Mask> QStringList Rows(const Mask& mask, std::int32_t width)
{
    QStringList rows;
    for (std::size_t at = 0; at < mask.size(); at += std::size_t(width)) {
        QString row;
        for (std::int32_t x = 0; x < width; ++x)
            row += mask[at + std::size_t(x)] ? QLatin1Char('o') : QLatin1Char('.');
        rows.append(row);
    }
    return rows;
}

// The letters of the shading fixtures: the colours, then each darkened by 0.5, worked out from
// sRGB's curve: 255 is 1.0 in linear light, half of it 0.5 encodes to 0.7354 × 255 = 187.5, so
// 188; 200 (0.5776 linear) gives 146.3, 18 (0.0060) 9.96, 120 (0.1878) 86.4, 58 (0.0423) 39.9.
// 'p' and 'q' differ but are exactly as dark (luminance 28171040 in Luminance's whole numbers).
struct Letter
{
    char letter;
    ColorValue color;
};
constexpr Letter kLetters[] = {
    { '.', kWhite },
    { 'r', MakeColor(255, 0, 0) },
    { 'b', MakeColor(0, 0, 255) },
    { 'p', MakeColor(18, 0, 200) },
    { 'q', MakeColor(120, 0, 58) },
    { 'R', MakeColor(188, 0, 0) },
    { 'B', MakeColor(0, 0, 188) },
    { 'P', MakeColor(10, 0, 146) },
    { 'Q', MakeColor(86, 0, 40) },
    { 'Z', kBlack },
};

PictureSurface Picture(const QStringList& rows)
{
    PictureSurface picture(std::int32_t(rows.first().size()), std::int32_t(rows.size()));
    for (std::int32_t y = 0; y < picture.height(); ++y)
        for (std::int32_t x = 0; x < picture.width(); ++x)
            for (const Letter& l : kLetters)
                if (l.letter == rows[y][x].toLatin1())
                    picture.setPixel(x, y, l.color);
    return picture;
}

QStringList Letters(const PixelGrid& grid)
{
    QStringList rows;
    for (std::int32_t y = 0; y < grid.height(); ++y) {
        QString row;
        for (std::int32_t x = 0; x < grid.width(); ++x) {
            char letter = '?';
            for (const Letter& l : kLetters)
                if (l.color
                    == grid.data()[std::size_t(y) * std::size_t(grid.width()) + std::size_t(x)])
                    letter = l.letter;
            row += QLatin1Char(letter);
        }
        rows.append(row);
    }
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(OutlineRequest)

class TestOutlineShapes : public QObject
{
    Q_OBJECT

private slots:
    void roundMatchesDefinition_data()
    {
        QTest::addColumn<int>("thickness");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<bool>("grow");
        for (int thickness = 1; thickness <= 8; ++thickness)
            for (const bool inside : { false, true })
                for (const bool grow : { false, true })
                    QTest::addRow("thickness %d, %s%s", thickness, inside ? "inside" : "outside",
                        grow ? ", grown" : "")
                        << thickness << inside << grow;
        // Radii beyond the picture: everything within reach, and no overflow at the largest.
        for (const int thickness : { 30, kMaxThickness })
            for (const bool inside : { false, true })
                QTest::addRow("thickness %d, %s", thickness, inside ? "inside" : "outside")
                    << thickness << inside << false;
    }

    void roundMatchesDefinition()
    {
        QFETCH(int, thickness);
        QFETCH(bool, inside);
        QFETCH(bool, grow);
        OutlineRule rule;
        rule.thickness = thickness;
        rule.inside = inside;
        rule.grow = grow;
        rule.round = true;
        QRandomGenerator random(std::uint32_t(thickness * 4 + inside * 2 + grow));
        for (const QSize size : { QSize(1, 1), QSize(1, 11), QSize(13, 1), QSize(17, 12) })
            for (const int percent : { 2, 30, 85 }) {
                const auto shapes = RandomMask(random, size.width(), size.height(), percent);
                const OutlineMask mask = TraceOutline(
                    MaskBuffer(shapes.begin(), shapes.end()), size.width(), size.height(), rule);
                const std::int32_t margin = grow ? thickness : 0;
                QCOMPARE(mask.margin, margin);
                const Plain plain = PlainRound(Grown(shapes, size.width(), size.height(), margin),
                    mask.width, mask.height, thickness, inside);
                QCOMPARE(Rows(mask.outline, mask.width), Rows(plain.outline, mask.width));
            }
    }

    // The transform itself, with the nearest shape pixel it carries and without it over its own
    // cells, on pictures of a few scattered shape pixels (so that many pixels tie), one large
    // enough to be split into bands of columns and rows among threads; inside placement on the
    // same pictures inverted, the scattered pixels the background. Tall ones have distances down
    // a column beyond what one byte holds.
    void transform_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("radius");
        QTest::addColumn<QList<QPoint>>("given"); // shape pixels
        QTest::addColumn<int>("scattered"); // and this many more at random
        QTest::addRow("two in one column: the upper one wins a tie")
            << 9 << 9 << 6 << QList<QPoint> { { 4, 0 }, { 4, 8 } } << 0;
        QTest::addRow("four round a centre: the leftmost wins a tie")
            << 9 << 9 << 6 << QList<QPoint> { { 4, 0 }, { 4, 8 }, { 0, 4 }, { 8, 4 } } << 0;
        QTest::addRow("small, radius 3") << 23 << 19 << 3 << QList<QPoint> {} << 6;
        QTest::addRow("small, radius beyond the picture")
            << 23 << 19 << 100 << QList<QPoint> {} << 3;
        for (const int radius : { 254, 255 })
            QTest::addRow("tall, radius %d", radius)
                << 9 << 700 << radius << QList<QPoint> { { 2, 0 }, { 6, 699 } } << 2;
        QTest::addRow("in bands among threads") << 1200 << 900 << 40 << QList<QPoint> {} << 25;
    }

    void transform()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, radius);
        QFETCH(QList<QPoint>, given);
        QFETCH(int, scattered);
        QRandomGenerator random(std::uint32_t(width + radius));
        std::vector<std::uint8_t> cells(std::size_t(width) * std::size_t(height));
        for (const QPoint p : given)
            cells[std::size_t(p.y()) * std::size_t(width) + std::size_t(p.x())] = 1;
        // Shape pixels on a coarse lattice tie often; a few random ones break the pattern.
        for (int k = 0; k < scattered; ++k) {
            const int x = k % 2 ? int(random.bounded(width)) : int(random.bounded(width / 4)) * 4;
            const int y = k % 2 ? int(random.bounded(height)) : int(random.bounded(height / 4)) * 4;
            cells[std::size_t(y) * std::size_t(width) + std::size_t(x)] = 1;
        }
        std::vector<std::uint8_t> outline(cells.size(), 7);
        std::vector<std::uint32_t> nearest(cells.size(), UINT32_MAX);
        RoundOutline(cells.data(), width, height, radius, false, outline.data(), nearest.data());
        const Plain plain = PlainRound(cells, width, height, radius, false);
        QVERIFY(outline == plain.outline);
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (nearest[i] != plain.nearest[i])
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): nearest %3, expected %4")
                                     .arg(i % std::size_t(width))
                                     .arg(i / std::size_t(width))
                                     .arg(nearest[i])
                                     .arg(plain.nearest[i])));

        std::vector<std::uint8_t> over = cells;
        RoundOutline(over.data(), width, height, radius, false, over.data(), nullptr);
        QVERIFY(over == plain.outline);

        std::vector<std::uint8_t> inverted(cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i)
            inverted[i] = !cells[i];
        const Plain inside = PlainRound(inverted, width, height, radius, true);
        RoundOutline(inverted.data(), width, height, radius, true, inverted.data(), nullptr);
        QVERIFY(inverted == inside.outline);
    }

    // Each outline pixel takes a shape pixel's colour, darkened: the darkest one it touches, each
    // further step what the step before took, the nearest one for round outlines, its own inside.
    void shade_data()
    {
        QTest::addColumn<QStringList>("picture");
        QTest::addColumn<OutlineRequest>("request");
        QTest::addColumn<QStringList>("expected");
        OutlineRequest diamond;
        diamond.edge = MakeColor(0, 255, 0); // never seen
        diamond.shade = 0.5;
        diamond.background.color = kWhite;
        OutlineRequest square = diamond;
        square.removeCorners = false;
        OutlineRequest kept = diamond;
        kept.shade = 0;
        OutlineRequest black = diamond;
        black.shade = 1;
        OutlineRequest steps2 = diamond;
        steps2.thickness = 2;
        OutlineRequest round2 = steps2;
        round2.shape = OutlineShape::Round;
        OutlineRequest inside = diamond;
        inside.inside = true;
        OutlineRequest roundInside = round2;
        roundInside.inside = true;
        OutlineRequest grown = diamond;
        grown.grow = true;
        OutlineRequest roundGrown = round2;
        roundGrown.grow = true;

        const QStringList diagonal = { "....", ".r..", "..b.", "...." };
        QTest::addRow("diamond: the darker of the two it touches")
            << diagonal << diamond << QStringList { ".R..", "RrB.", ".BbB", "..B." };
        QTest::addRow("square: diagonal neighbours count too")
            << diagonal << square << QStringList { "RRR.", "RrBB", "RBbB", ".BBB" };
        QTest::addRow("factor 0 keeps the colour")
            << diagonal << kept << QStringList { ".r..", "rrb.", ".bbb", "..b." };
        QTest::addRow("factor 1 is black")
            << diagonal << black << QStringList { ".Z..", "ZrZ.", ".ZbZ", "..Z." };
        QTest::addRow("equally dark: above before below")
            << QStringList { "q", ".", "p" } << diamond << QStringList { "q", "Q", "p" };
        QTest::addRow("equally dark: left before right")
            << QStringList { "p.q" } << diamond << QStringList { "pPq" };
        QTest::addRow("equally dark: left before right, the other way round")
            << QStringList { "q.p" } << diamond << QStringList { "qQp" };
        QTest::addRow("two steps: the second takes what the first took")
            << QStringList { "..r.b.." } << steps2 << QStringList { "RRrBbBB" };
        QTest::addRow("round: the nearest, the leftmost of equally near ones, however dark")
            << QStringList { "r...b" } << round2 << QStringList { "rRRBb" };
        QTest::addRow("round: the upper of equally near ones in a column") << QStringList { "b",
            ".", ".", ".", "r" } << round2 << QStringList { "b", "B", "B", "R", "r" };
        const QStringList block = { ".....", ".rrr.", ".rbr.", ".rrr.", "....." };
        QTest::addRow("inside: each pixel its own colour")
            << block << inside << QStringList { ".....", ".RRR.", ".RbR.", ".RRR.", "....." };
        QTest::addRow("round inside: the centre is within 2 of the background")
            << block << roundInside << QStringList { ".....", ".RRR.", ".RBR.", ".RRR.", "....." };
        QTest::addRow("grown") << QStringList { "r" } << grown
                               << QStringList { ".R.", "RrR", ".R." };
        QTest::addRow("round, grown")
            << QStringList { "b" } << roundGrown
            << QStringList { "..B..", ".BBB.", "BBbBB", ".BBB.", "..B.." };
    }

    void shade()
    {
        QFETCH(QStringList, picture);
        QFETCH(OutlineRequest, request);
        QFETCH(QStringList, expected);
        const PictureSurface source = Picture(picture);
        const OutlineMask mask = RequestedOutline(request, source, nullptr);
        PixelGrid result({ .width = mask.width, .height = mask.height });
        ComposeOutline(mask, source.data(), std::size_t(source.width()),
            OpaquePaint(request, source), result.data(), std::size_t(mask.width));
        QCOMPARE(Letters(result), expected);
    }
};

QTEST_APPLESS_MAIN(TestOutlineShapes)
#include "tst_outlineshapes.moc"
