// SPDX-License-Identifier: MIT
// Round outlines against their plain definition (every pixel against every source, by squared
// Euclidean distance) on random shapes, for every placement and thickness up to 8, radii beyond
// the picture, and a picture large enough to be shared among threads.

#include "core/distancetransform.h"
#include "core/outlineextras.h"

#include <QPoint>
#include <QRandomGenerator>
#include <QStringList>
#include <QTest>
#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> RandomMask(
    QRandomGenerator& random, std::int32_t width, std::int32_t height, int percent)
{
    std::vector<std::uint8_t> mask(std::size_t(width) * std::size_t(height));
    for (auto& cell : mask)
        cell = int(random.bounded(100)) < percent;
    return mask;
}

struct Plain
{
    std::vector<std::uint8_t> outline;
    std::vector<std::uint32_t> nearest; // outside placement: the leftmost, then upper, nearest
};

// The definition, cell by cell: `cells` already grown where the rule grows. Inside placement's
// sources include every pixel beyond the border, here as far as the radius reaches.
Plain PlainRound(const std::vector<std::uint8_t>& cells, std::int32_t width, std::int32_t height,
    std::int32_t radius, bool inside)
{
    auto source = [&](std::int32_t x, std::int32_t y) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return inside;
        return (cells[std::size_t(y) * std::size_t(width) + std::size_t(x)] != 0) != inside;
    };
    const std::int64_t r2 = std::int64_t(radius) * radius;
    const std::int32_t reach = inside ? std::min(radius, std::max(width, height)) : 0;
    // Column by column, top to bottom, so that the first of equally near ones is kept.
    std::vector<QPoint> sources;
    for (std::int32_t sx = -reach; sx < width + reach; ++sx)
        for (std::int32_t sy = -reach; sy < height + reach; ++sy)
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
            std::int64_t best = INT64_MAX;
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

std::vector<std::uint8_t> Grown(const std::vector<std::uint8_t>& shapes, std::int32_t width,
    std::int32_t height, std::int32_t margin)
{
    const std::int32_t w = width + 2 * margin;
    std::vector<std::uint8_t> grown(std::size_t(w) * std::size_t(height + 2 * margin));
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            grown[std::size_t(y + margin) * std::size_t(w) + std::size_t(x + margin)]
                = shapes[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    return grown;
}

// A mask as rows of 'o' (outline) and '.', so that a failure shows the picture.
QStringList Rows(const std::vector<std::uint8_t>& mask, std::int32_t width)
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

} // namespace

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
                const OutlineMask mask = TraceOutline(shapes, size.width(), size.height(), rule);
                const std::int32_t margin = grow ? thickness : 0;
                QCOMPARE(mask.margin, margin);
                const Plain plain = PlainRound(Grown(shapes, size.width(), size.height(), margin),
                    mask.width, mask.height, thickness, inside);
                QCOMPARE(Rows(mask.outline, mask.width), Rows(plain.outline, mask.width));
            }
    }

    // The transform itself, with the nearest shape pixel it carries, on pictures of a few
    // scattered shape pixels (so that many pixels tie), one large enough to be split into bands
    // of columns and rows among threads.
    void nearestShapePixel_data()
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
        QTest::addRow("in bands among threads") << 1200 << 900 << 40 << QList<QPoint> {} << 25;
    }

    void nearestShapePixel()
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
    }
};

QTEST_APPLESS_MAIN(TestOutlineShapes)
#include "tst_outlineshapes.moc"
