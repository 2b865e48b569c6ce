// SPDX-License-Identifier: MIT
// The border of a pixel region as paths: the exact loops against the pixels they enclose
// (counted edges, even-odd and winding at every pixel centre), the smoothed loops against the
// exact border they must stay near, and the SVG file filled back into pixels by rsvg-convert.

#include "core/boundarypath.h"
#include "export/svgwriter.h"

#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <vector>

namespace {

struct Mask
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    bool inside(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height
            && pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] != 0;
    }
};

// '#' inside, anything else outside.
Mask FromRows(const QStringList& rows)
{
    Mask m;
    m.height = int(rows.size());
    m.width = m.height ? int(rows.first().size()) : 0;
    for (const QString& row : rows)
        for (const QChar c : row)
            m.pixels.push_back(c == QLatin1Char('#') ? 1 : 0);
    return m;
}

// Noise at about half density, with a solid blob so that holes and long loops occur too.
Mask Random(int width, int height, quint32 seed)
{
    QRandomGenerator noise(seed);
    Mask m { width, height, {} };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool blob = std::abs(x - width / 2) + std::abs(y - height / 2) < height / 3;
            m.pixels.push_back(std::uint8_t(blob ? noise.bounded(8) != 0 : noise.bounded(2) != 0));
        }
    return m;
}

QString Text(const Mask& m)
{
    QString text;
    for (int y = 0; y < m.height; ++y) {
        text += QLatin1Char('\n');
        for (int x = 0; x < m.width; ++x)
            text += m.inside(x, y) ? QLatin1Char('#') : QLatin1Char('.');
    }
    return text;
}

// The unit edges between a pixel inside and one outside, counted pixel by pixel.
qint64 BorderEdges(const Mask& m)
{
    qint64 edges = 0;
    for (int y = 0; y <= m.height; ++y)
        for (int x = 0; x <= m.width; ++x) {
            edges += m.inside(x, y) != m.inside(x, y - 1) && x < m.width;
            edges += m.inside(x, y) != m.inside(x - 1, y) && y < m.height;
        }
    return edges;
}

struct Vec
{
    double x;
    double y;
};
using Polygon = std::vector<Vec>;

Polygon Exact(const BorderLoop& loop)
{
    Polygon p;
    for (const PathPoint& c : loop)
        p.push_back({ double(c.x), double(c.y) });
    return p;
}

Polygon Halves(const std::vector<PathPoint>& points)
{
    Polygon p;
    for (const PathPoint& c : points)
        p.push_back({ double(c.x) / 2, double(c.y) / 2 });
    return p;
}

// The winding number of the closed polygon around `q`: crossings of the horizontal ray to the
// right, signed by the edge's direction.
int Winding(const Polygon& p, Vec q)
{
    int winding = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec a = p[i];
        const Vec b = p[(i + 1) % p.size()];
        if ((a.y <= q.y) == (b.y <= q.y))
            continue;
        const double x = a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (x > q.x)
            winding += b.y > a.y ? 1 : -1;
    }
    return winding;
}

double SegmentDistance(Vec p, Vec a, Vec b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    const double t
        = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

double Distance(Vec q, const Polygon& p)
{
    double nearest = INFINITY;
    for (std::size_t i = 0; i < p.size(); ++i)
        nearest = std::min(nearest, SegmentDistance(q, p[i], p[(i + 1) % p.size()]));
    return nearest;
}

std::vector<BorderLoop> Loops(const Mask& m)
{
    std::vector<BorderLoop> loops;
    TraceBorder(m.pixels.data(), m.width, m.height,
        [&loops](const BorderLoop& loop) { loops.push_back(loop); });
    return loops;
}

// The pixels whose centres the polygons enclose by the even-odd rule.
Mask EvenOdd(const std::vector<Polygon>& polygons, int width, int height)
{
    Mask m { width, height, {} };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int crossings = 0;
            for (const Polygon& p : polygons)
                crossings += Winding(p, { x + 0.5, y + 0.5 });
            m.pixels.push_back(std::uint8_t(crossings % 2 != 0));
        }
    return m;
}

void AddRegions()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<quint32>("seed"); // nonzero: a random 29 × 23 mask instead of the rows
    QTest::addRow("square") << QStringList { "....", ".##.", ".##.", "...." } << 0u;
    QTest::addRow("ring") << QStringList { "#####", "#...#", "#.#.#", "#...#", "#####" } << 0u;
    QTest::addRow("diagonal pixels") << QStringList { "#.", ".#" } << 0u;
    QTest::addRow("other diagonal") << QStringList { ".#.", "#.#", ".#." } << 0u;
    QTest::addRow("hole touching itself") << QStringList { "####", "#.##", "##.#", "####" } << 0u;
    QTest::addRow("at the border") << QStringList { "##..#", "#...#", "....#" } << 0u;
    QTest::addRow("everything") << QStringList { "###", "###" } << 0u;
    QTest::addRow("nothing") << QStringList { "...", "..." } << 0u;
    QTest::addRow("random 1") << QStringList {} << 1u;
    QTest::addRow("random 2") << QStringList {} << 2u;
    QTest::addRow("random 3") << QStringList {} << 3u;
}

Mask Region(const QStringList& rows, quint32 seed)
{
    return seed ? Random(29, 23, seed) : FromRows(rows);
}

} // namespace

class TestSvgPath : public QObject
{
    Q_OBJECT

private slots:
    // Every loop is well formed, the loops hold each border edge once, and both fill rules give
    // back exactly the region's pixels at their centres.
    void exactLoopsEncloseTheRegion_data() { AddRegions(); }
    void exactLoopsEncloseTheRegion()
    {
        QFETCH(QStringList, rows);
        QFETCH(quint32, seed);
        const Mask region = Region(rows, seed);
        const std::vector<BorderLoop> loops = Loops(region);
        qint64 length = 0;
        std::vector<Polygon> polygons;
        for (const BorderLoop& loop : loops) {
            QVERIFY(loop.size() >= 4 && loop.size() % 2 == 0);
            QVERIFY(loop[1].x > loop[0].x && loop[1].y == loop[0].y); // first edge to the right
            for (std::size_t i = 0; i < loop.size(); ++i) {
                const PathPoint a = loop[i];
                const PathPoint b = loop[(i + 1) % loop.size()];
                const bool horizontal = i % 2 == 0;
                QVERIFY(horizontal ? (a.y == b.y && a.x != b.x) : (a.x == b.x && a.y != b.y));
                length += std::abs(b.x - a.x) + std::abs(b.y - a.y);
            }
            polygons.push_back(Exact(loop));
        }
        QCOMPARE(length, BorderEdges(region));
        QCOMPARE(Text(EvenOdd(polygons, region.width, region.height)), Text(region));
        // The orientation: outer borders and holes wind the same way round the region, so
        // adding the windings gives one inside, none outside.
        int inside = 0;
        for (int y = 0; y < region.height; ++y)
            for (int x = 0; x < region.width; ++x) {
                int winding = 0;
                for (const Polygon& p : polygons)
                    winding += Winding(p, { x + 0.5, y + 0.5 });
                if (region.inside(x, y)) {
                    inside = inside ? inside : winding;
                    QCOMPARE(winding, inside);
                    QVERIFY(std::abs(winding) == 1);
                } else {
                    QCOMPARE(winding, 0);
                }
            }
    }

    // Pixels that touch only at a corner belong to separate loops.
    void cornerTouchesSplitLoops_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<int>>("corners"); // of each loop, in order
        QTest::addRow("two pixels") << QStringList { "#.", ".#" } << QList<int> { 4, 4 };
        QTest::addRow("four pixels round a hole")
            << QStringList { ".#.", "#.#", ".#." } << QList<int> { 4, 4, 4, 4 };
        QTest::addRow("hole touching itself")
            << QStringList { "####", "#.##", "##.#", "####" } << QList<int> { 4, 8 };
    }
    void cornerTouchesSplitLoops()
    {
        QFETCH(QStringList, rows);
        QFETCH(QList<int>, corners);
        QList<int> got;
        for (const BorderLoop& loop : Loops(FromRows(rows)))
            got.append(int(loop.size()));
        QCOMPARE(got, corners);
    }

    // Every point of a smoothed loop lies within the tolerance of its exact loop and every corner
    // of the exact loop within the tolerance of the smoothed one; no pixel centre changes side.
    void smoothLoopsStayNearTheBorder_data() { AddRegions(); }
    void smoothLoopsStayNearTheBorder()
    {
        QFETCH(QStringList, rows);
        QFETCH(quint32, seed);
        const Mask region = Region(rows, seed);
        const double within = kSmoothTolerance + 1e-9;
        std::vector<Polygon> smoothed;
        for (const BorderLoop& loop : Loops(region)) {
            const Polygon exact = Exact(loop);
            const Polygon smooth = Halves(SmoothLoop(loop));
            QVERIFY(smooth.size() >= 3);
            for (std::size_t i = 0; i < smooth.size(); ++i) {
                const Vec a = smooth[i];
                const Vec b = smooth[(i + 1) % smooth.size()];
                const int samples = 1 + int(8 * std::hypot(b.x - a.x, b.y - a.y));
                for (int s = 0; s < samples; ++s) {
                    const double t = double(s) / samples;
                    const Vec q { a.x + t * (b.x - a.x), a.y + t * (b.y - a.y) };
                    QVERIFY2(Distance(q, exact) <= within,
                        qPrintable(QStringLiteral("(%1, %2) is %3 from the border")
                                       .arg(q.x)
                                       .arg(q.y)
                                       .arg(Distance(q, exact))));
                }
            }
            for (const Vec& corner : exact)
                QVERIFY(Distance(corner, smooth) <= within);
            smoothed.push_back(smooth);
        }
        QCOMPARE(Text(EvenOdd(smoothed, region.width, region.height)), Text(region));
    }

    // A staircase smooths into a few long lines, not one point per step.
    void smoothingThinsStaircases()
    {
        QStringList rows;
        for (int y = 0; y < 40; ++y)
            rows.append(QString(y + 1, QLatin1Char('#')) + QString(39 - y, QLatin1Char('.')));
        const std::vector<BorderLoop> loops = Loops(FromRows(rows));
        QCOMPARE(loops.size(), std::size_t(1));
        QCOMPARE(loops[0].size(), std::size_t(82)); // two corners a step, four for the rest
        QVERIFY2(SmoothLoop(loops[0]).size() <= 6,
            qPrintable(QString::number(SmoothLoop(loops[0]).size())));
    }

    // rsvg-convert fills the exact SVG back into the region, pixel for pixel (a pixel whose
    // centre is inside is at least half covered), in the fill colour, at the picture's size.
    void svgFillsBackTheRegion_data() { AddRegions(); }
    void svgFillsBackTheRegion()
    {
        QFETCH(QStringList, rows);
        QFETCH(quint32, seed);
        const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
        if (rsvg.isEmpty())
            QSKIP("needs rsvg-convert (Debian's librsvg2-bin, in the test packages)");
        const Mask region = Region(rows, seed);
        QByteArray svg;
        const SvgSettings settings { .smooth = false, .fill = MakeColor(200, 30, 10) };
        WriteOutlineSvg(region.pixels.data(), region.width, region.height, settings,
            [&svg](const std::uint8_t* data, std::size_t size) {
                svg.append(reinterpret_cast<const char*>(data), qsizetype(size));
            });
        const QString header
            = QStringLiteral("width=\"%1px\" height=\"%2px\" viewBox=\"0 0 %1 %2\"")
                  .arg(region.width)
                  .arg(region.height);
        QVERIFY2(svg.contains(header.toLatin1()), svg.constData());
        QVERIFY(svg.contains("fill=\"#c81e0a\" fill-rule=\"evenodd\""));
        QVERIFY(!QRegularExpression(QStringLiteral("d=\"[^\"]*[.]")).match(svg).hasMatch());

        QTemporaryDir dir;
        QProcess convert;
        convert.start(rsvg, { QStringLiteral("-o"), dir.filePath(QStringLiteral("out.png")) });
        QVERIFY(convert.waitForStarted());
        convert.write(svg);
        convert.closeWriteChannel();
        QVERIFY(convert.waitForFinished());
        QVERIFY2(convert.exitCode() == 0, convert.readAllStandardError().constData());
        const QImage image(dir.filePath(QStringLiteral("out.png")));
        QCOMPARE(image.size(), QSize(region.width, region.height));
        Mask filled { region.width, region.height, {} };
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                filled.pixels.push_back(std::uint8_t(qAlpha(p) >= 128));
                if (qAlpha(p) == 255)
                    QCOMPARE(p, qRgb(200, 30, 10));
            }
        QCOMPARE(Text(filled), Text(region));
    }

    // The text reaches the sink in pieces as the loops are traced, never as one whole file.
    void svgStreamsInPieces()
    {
        const Mask noise = Random(600, 400, 7);
        std::size_t largest = 0;
        std::size_t total = 0;
        int pieces = 0;
        WriteOutlineSvg(noise.pixels.data(), noise.width, noise.height, SvgSettings {},
            [&](const std::uint8_t*, std::size_t size) {
                largest = std::max(largest, size);
                total += size;
                ++pieces;
            });
        QVERIFY2(total > 4 * 64 * 1024, qPrintable(QString::number(total)));
        QVERIFY(pieces > 4);
        QVERIFY2(largest < 2 * 64 * 1024, qPrintable(QString::number(largest)));
    }
};

QTEST_APPLESS_MAIN(TestSvgPath)
#include "tst_svgpath.moc"
