// SPDX-License-Identifier: MIT
// The extra outline options and batch work of rakune-cli: the mask-based engine against the
// passes and against a literal step-by-step outline, every option end to end on small text
// pictures, PNG with transparency, and batches over folders with any number of jobs.

#include "core/outlineextras.h"
#include "core/passes/outlinepicture.h"
#include "tests/support/masks.h"
#include "tests/support/testfiles.h"
#include "tests/support/textpicture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace textpic;

using masks::Grown;
using masks::RandomMask;

namespace {

// Letters beyond the shared palette, for pictures with transparency and noise.
constexpr QRgb kNearWhite = qRgb(250, 247, 255); // 'n': 5, 8 and 0 away from white
// Tied to the threshold rows in options_data: alpha 20 lies above thresholds 0 and 19 but not
// above 20. Changing the value means changing those rows with it.
constexpr int kFaintAlpha = 20; // 'f': the shape colour at alpha 20
// '_' is fully transparent; the colours hidden there differ from pixel to pixel.
constexpr QRgb kHidden[] = { qRgba(0, 0, 0, 0), qRgba(255, 0, 0, 0), qRgba(0x10, 0x20, 0x40, 0),
    qRgba(255, 255, 255, 0) };

// qRgb sets alpha to 255, so the result compares equal to pixels read from a picture without
// transparency.
QRgb Opaque(ColorValue c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }

// Builds a picture with one pixel per letter. The first row sets the width, so the rows must have
// the same length: a shorter later row would be read past its end. An empty list gives an image of
// size 0 by 0.
QImage Sprite(const QStringList& rows)
{
    const int height = int(rows.size());
    const int width = height ? int(rows.first().size()) : 0;
    // Straight alpha, not premultiplied: premultiplying would turn every colour under alpha 0 into
    // black, and the tests need those hidden colours to survive.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const char letter = rows[y][x].toLatin1();
            // For '_' the index (x + 2 * y) % 4 runs 0, 1, 2, 3 along the first row and starts at
            // 2 in the second, so no two neighbouring pixels, diagonals included, hide the same
            // colour. For 'f' the mask clears the opaque alpha byte before 20 is shifted into it.
            QRgb p = 0;
            if (letter == '_')
                p = kHidden[(x + 2 * y) % 4];
            else if (letter == 'n')
                p = kNearWhite;
            else if (letter == 'f')
                p = (Opaque(kShape) & 0x00FFFFFFu) | QRgb(kFaintAlpha) << 24;
            else
                p = Opaque(ColorOf(letter));
            image.setPixel(x, y, p);
        }
    return image;
}

// The leading newline matches the other overload, which puts one before each row, so the two
// strings can be compared directly and a failed comparison prints both pictures as blocks. The
// rows "ab" and "cd" become "\nab\ncd".
QString Letters(const QStringList& rows)
{
    return QLatin1Char('\n') + rows.join(QLatin1Char('\n'));
}

// A written picture as letters: '_' for every fully transparent pixel whatever it hides.
QString Letters(const QImage& written)
{
    // Gives all formats the same pixel layout. A 24-bit BMP has no alpha, so its pixels arrive
    // here with alpha 255 and can never read as '_' or 'f'.
    const QImage image = written.convertToFormat(QImage::Format_ARGB32);
    QString out;
    for (int y = 0; y < image.height(); ++y) {
        out += QLatin1Char('\n');
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const auto color
                = MakeColor(std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p)));
            // The '?' remains for a partly transparent pixel that is not exactly 'f'. Alpha 0 is
            // tested first so that a hidden colour never shows up as a letter, and the near-white
            // colour is tested before the palette lookup.
            char letter = '?';
            if (qAlpha(p) == 0)
                letter = '_';
            else if (qAlpha(p) == kFaintAlpha && color == kShape)
                letter = 'f';
            else if (qAlpha(p) == 255 && p == kNearWhite)
                letter = 'n';
            else if (qAlpha(p) == 255)
                letter = LetterOf(color);
            out += QLatin1Char(letter);
        }
    }
    return out;
}

using Result = testfiles::ProgramResult;
using testfiles::ReadAll;
using testfiles::RunRakuneCli;

// Every file below `folder` as relative path -> bytes.
QMap<QString, QByteArray> Tree(const QString& folder)
{
    // A QMap keeps its keys sorted, so keys() can be compared with a sorted list of names and two
    // trees can be compared whole. Relative paths make trees under different roots comparable.
    // Folders are not listed, so an empty one goes unnoticed.
    QMap<QString, QByteArray> files;
    // Hidden files are included so that a leftover with a leading dot would show up as an
    // unexpected entry.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), ReadAll(path));
    }
    return files;
}

// The outline as its definition reads: `thickness` steps, each marking the candidates (background
// pixels outside, shape pixels inside) that touch a marked pixel; outside the picture counts as
// background.
std::vector<std::uint8_t> LiteralSteps(std::vector<std::uint8_t> shapes, std::int32_t width,
    std::int32_t height, const OutlineRule& rule)
{
    if (rule.grow) {
        const std::int32_t m = rule.thickness;
        shapes = Grown(shapes, width, height, m);
        width += 2 * m;
        height += 2 * m;
    }
    auto index = [width](std::int32_t x, std::int32_t y) {
        return std::size_t(y) * std::size_t(width) + std::size_t(x);
    };
    std::vector<std::uint8_t> marked(shapes.size()), outline(shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i)
        marked[i] = rule.inside ? !shapes[i] : shapes[i];
    for (std::int32_t step = 0; step < rule.thickness; ++step) {
        std::vector<std::uint8_t> next = marked;
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x) {
                if (marked[index(x, y)])
                    continue;
                bool touches = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if ((dx == 0 && dy == 0) || (rule.removeCorners && dx != 0 && dy != 0))
                            continue;
                        const std::int32_t nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                            touches = touches || rule.inside;
                        else
                            touches = touches || marked[index(nx, ny)];
                    }
                if (touches)
                    next[index(x, y)] = outline[index(x, y)] = 1;
            }
        marked = next;
    }
    return outline;
}

} // namespace

class TestCliExtras : public QObject
{
    Q_OBJECT

    QTemporaryDir dir_;
    // Only joins the name to the shared folder; neither the file nor its parent folders are
    // created.
    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    // The mask-based engine with thickness 1 and nothing else gives the passes' result exactly.
    void thicknessOneEqualsThePasses_data()
    {
        // The sizes include single rows, single columns and a single pixel, where pixels lack
        // neighbours on one or both sides. Each size runs with both corner rules.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("removeCorners");
        QTest::addColumn<bool>("edgeIsBackground");
        for (const QSize size :
            { QSize(1, 1), QSize(1, 9), QSize(9, 1), QSize(2, 2), QSize(13, 9), QSize(40, 23) })
            for (const bool corners : { true, false })
                QTest::addRow("%dx%d %s", size.width(), size.height(),
                    corners ? "corners removed" : "corners kept")
                    << size.width() << size.height() << corners << false;
        // Here outline pixels get the background colour, so they cannot be told from background by
        // colour afterwards. Both engines still have to agree on the resulting picture.
        QTest::addRow("edge colour equal to the background") << 17 << 11 << true << true;
    }

    void thicknessOneEqualsThePasses()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, removeCorners);
        QFETCH(bool, edgeIsBackground);
        // The seed comes from the row's own values, so a failing row repeats with the same
        // pictures. For 13x9 with corners removed it is 13 * 131 + 9 * 7 + 1 = 1767.
        QRandomGenerator random(std::uint32_t(width * 131 + height * 7 + removeCorners));
        // The source holds the edge colour too: such pixels are shapes like any other.
        const ColorValue colors[] = { kBack, kBack, kBack, kShape, kEdge, kGreen };
        // Three of the six palette entries are background, so about half of each picture is
        // background and shapes of many forms appear, touching each other and the border.
        for (int round = 0; round < 20; ++round) {
            PictureSurface source(width, height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    source.setPixel(x, y, colors[random.bounded(6)]);
            const ColorValue edge = edgeIsBackground ? kBack : kEdge;
            const PixelGrid passes = OutlinePicture(source, { kBack, edge, removeCorners });

            // Only the corner rule is set; thickness 1, outside and no growth come from the
            // defaults. This test thereby also pins those defaults.
            OutlineRule rule;
            rule.removeCorners = removeCorners;
            const OutlineMask mask
                = TraceOutline(ShapesByColor(source, kBack, 0), width, height, rule);
            // The target has the size of the source, which holds only because the rule adds no
            // margin; with growth it would have to take the mask's width and height.
            PixelGrid composed(source.size());
            ComposeOutline(mask, source.data(), std::size_t(width), { edge, kBack, false },
                composed.data(), std::size_t(width));
            QCOMPARE(Text(composed), Text(passes));
        }
    }

    // The two sweeps give what `thickness` literal outline steps give, for every rule.
    void sweepsEqualLiteralSteps_data()
    {
        QTest::addColumn<int>("thickness");
        QTest::addColumn<bool>("removeCorners");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<bool>("grow");
        // Gives 4 * 2 * 2 * 2 = 32 rows, so that rules which could interfere, such as growth
        // together with an inside outline, are also run in combination.
        for (const int thickness : { 1, 2, 3, 6 })
            for (const bool corners : { true, false })
                for (const bool inside : { false, true })
                    for (const bool grow : { false, true })
                        QTest::addRow("thickness %d, corners %s, %s%s", thickness,
                            corners ? "removed" : "kept", inside ? "inside" : "outside",
                            grow ? ", grown" : "")
                            << thickness << corners << inside << grow;
    }

    void sweepsEqualLiteralSteps()
    {
        QFETCH(int, thickness);
        QFETCH(bool, removeCorners);
        QFETCH(bool, inside);
        QFETCH(bool, grow);
        const OutlineRule rule { thickness, removeCorners, inside, grow };
        QRandomGenerator random(
            std::uint32_t(thickness * 16 + removeCorners * 4 + inside * 2 + grow));
        for (const QSize size : { QSize(1, 1), QSize(1, 12), QSize(12, 1), QSize(19, 14) })
            for (const int percent : { 3, 30, 90 }) {
                const auto shapes = RandomMask(random, size.width(), size.height(), percent);
                const OutlineMask mask = TraceOutline(
                    MaskBuffer(shapes.begin(), shapes.end()), size.width(), size.height(), rule);
                QCOMPARE(mask.margin, grow ? thickness : 0);
                QCOMPARE(mask.width, size.width() + 2 * mask.margin);
                QCOMPARE(mask.height, size.height() + 2 * mask.margin);
                QVERIFY(std::ranges::equal(
                    mask.outline, LiteralSteps(shapes, size.width(), size.height(), rule)));
            }
    }

    // Every option end to end: a text picture in, the written file read back as letters.
    void options_data()
    {
        QTest::addColumn<QStringList>("picture");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("expected");
        const QString bmp = QStringLiteral("result.bmp");
        const QString png = QStringLiteral("result.png");
        const QStringList dot
            = { ".......", ".......", ".......", "...#...", ".......", ".......", "......." };

        QTest::addRow("thickness 2, corners removed: a diamond")
            << dot << QStringList { "--thickness", "2" } << bmp
            << QStringList { ".......", "...k...", "..kkk..", ".kk#kk.", "..kkk..", "...k...",
                   "......." };
        QTest::addRow("thickness 2, corners kept: a square")
            << dot << QStringList { "--thickness", "2", "--keep-corners" } << bmp
            << QStringList { ".......", ".kkkkk.", ".kkkkk.", ".kk#kk.", ".kkkkk.", ".kkkkk.",
                   "......." };
        QTest::addRow("round, thickness 3: every pixel within distance 3")
            << dot << QStringList { "--shape", "round", "--thickness", "3" } << bmp
            << QStringList { "...k...", ".kkkkk.", ".kkkkk.", "kkk#kkk", ".kkkkk.", ".kkkkk.",
                   "...k..." };
        QTest::addRow("shade 1: black, one step with corner removal")
            << dot << QStringList { "-e", "shade:1" } << bmp
            << QStringList { ".......", ".......", "...k...", "..k#k..", "...k...", ".......",
                   "......." };
        QTest::addRow("thickness 1 is the plain result")
            << QStringList { "......", ".##...", ".#..#.", "......" }
            << QStringList { "--thickness", "1" } << bmp
            << QStringList { ".kk...", "k##kk.", "k#kk#k", ".k..k." };

        QTest::addRow("grow: shape on the left border")
            << QStringList { "...", "#..", "..." } << QStringList { "--grow" } << bmp
            << QStringList { ".....", ".k...", "k#k..", ".k...", "....." };
        QTest::addRow("grow: shape on the top border")
            << QStringList { ".#.", "...", "..." } << QStringList { "--grow" } << bmp
            << QStringList { "..k..", ".k#k.", "..k..", ".....", "....." };
        QTest::addRow("grow: shape on the right border")
            << QStringList { "...", "..#", "..." } << QStringList { "--grow" } << bmp
            << QStringList { ".....", "...k.", "..k#k", "...k.", "....." };
        QTest::addRow("grow: shape on the bottom border")
            << QStringList { "...", "...", ".#." } << QStringList { "--grow" } << bmp
            << QStringList { ".....", ".....", "..k..", ".k#k.", "..k.." };
        QTest::addRow("grow by thickness 2 with corners kept, shape in the corner")
            << QStringList { "..", ".#" }
            << QStringList { "--grow", "--thickness", "2", "--keep-corners" } << bmp
            << QStringList { "......", ".kkkkk", ".kkkkk", ".kk#kk", ".kkkkk", ".kkkkk" };
        QTest::addRow("grow, PNG: the margin is as transparent as the background")
            << QStringList { "___", "#__", "___" } << QStringList { "--grow" } << png
            << QStringList { "_____", "_k___", "k#k__", "_k___", "_____" };
        QTest::addRow("grow, BMP with --background: the margin in that colour")
            << QStringList { "gg", "#g" } << QStringList { "--grow", "--background", "#00ff00" }
            << bmp << QStringList { "gggg", "gkgg", "k#kg", "gkgg" };

        const QStringList noise = { "......", ".#....", ".n....", "....n.", "......" };
        QTest::addRow("tolerance 8: near-white noise is background")
            << noise << QStringList { "--tolerance", "8" } << bmp
            << QStringList { ".k....", "k#k...", ".k....", "....n.", "......" };
        QTest::addRow("tolerance 7: one channel 8 away is a shape")
            << noise << QStringList { "--tolerance", "7" } << bmp
            << QStringList { ".k....", "k#k...", "knk.k.", ".k.knk", "....k." };
        QTest::addRow("tolerance 0: the plain rule")
            << noise << QStringList { "--tolerance", "0" } << bmp
            << QStringList { ".k....", "k#k...", "knk.k.", ".k.knk", "....k." };

        const QStringList ring = { "_______", "_#####_", "_#...#_", "_#####_", "_______" };
        QTest::addRow("colour rule: white inside the ring is background")
            << ring << QStringList {} << bmp
            << QStringList { ".kkkkk.", "k#####k", "k#kkk#k", "k#####k", ".kkkkk." };
        QTest::addRow("alpha, BMP: opaque white is a shape, hidden colours do not matter")
            << ring << QStringList { "--alpha" } << bmp
            << QStringList { ".kkkkk.", "k#####k", "k#...#k", "k#####k", ".kkkkk." };
        QTest::addRow("alpha, PNG: the background stays transparent")
            << ring << QStringList { "--alpha", "-e", "#ff0000" } << png
            << QStringList { "_eeeee_", "e#####e", "e#...#e", "e#####e", "_eeeee_" };
        const QStringList faint = { "_____", "_f#__", "_____" };
        QTest::addRow("alpha threshold 0: a faint pixel is a shape")
            << faint << QStringList { "--alpha" } << png
            << QStringList { "_kk__", "kf#k_", "_kk__" };
        QTest::addRow("alpha threshold 19: still a shape")
            << faint << QStringList { "--alpha", "--alpha-threshold", "19" } << png
            << QStringList { "_kk__", "kf#k_", "_kk__" };
        QTest::addRow("alpha threshold 20: background, and outlined")
            << faint << QStringList { "--alpha", "--alpha-threshold", "20" } << png
            << QStringList { "__k__", "_k#k_", "__k__" };
        QTest::addRow("shade 0 into PNG: the shape's own colour, opaque")
            << faint << QStringList { "--alpha", "-e", "SHADE:0" } << png
            << QStringList { "_##__", "#f##_", "_##__" };
        QTest::addRow("round, alpha, thickness 3, grown PNG")
            << QStringList { "#_", "__" }
            << QStringList { "--alpha", "--shape", "round", "--thickness", "3", "--grow" } << png
            << QStringList { "___k____", "_kkkkk__", "_kkkkk__", "kkk#kkk_", "_kkkkk__", "_kkkkk__",
                   "___k____", "________" };
        QTest::addRow("alpha, thickness 2, grown PNG")
            << QStringList { "#_", "__" } << QStringList { "--alpha", "--thickness", "2", "--grow" }
            << png << QStringList { "__k___", "_kkk__", "kk#kk_", "_kkk__", "__k___", "______" };

        QTest::addRow("PNG by name, plain passes: alpha kept exactly")
            << faint << QStringList {} << png << QStringList { "_kk__", "kf#k_", "_kk__" };
        QTest::addRow("--format png with another name")
            << faint << QStringList { "--format", "png" } << QStringLiteral("result.img")
            << QStringList { "_kk__", "kf#k_", "_kk__" };
        QTest::addRow("--format bmp with another name")
            << faint << QStringList { "--format", "bmp" } << QStringLiteral("result.img")
            << QStringList { ".kk..", "k?#k.", ".kk.." };

        const QStringList ell = { "......", ".####.", ".####.", ".##...", ".##...", "......" };
        QTest::addRow("inside, corners removed")
            << ell << QStringList { "--inside" } << bmp
            << QStringList { "......", ".kkkk.", ".k#kk.", ".kk...", ".kk...", "......" };
        QTest::addRow("inside, corners kept")
            << ell << QStringList { "--inside", "--keep-corners" } << bmp
            << QStringList { "......", ".kkkk.", ".kkkk.", ".kk...", ".kk...", "......" };
        QTest::addRow("inside: the picture border counts as background")
            << QStringList { "###", "###", "###" }
            << QStringList { "--inside", "--background", "#ffffff" } << bmp
            << QStringList { "kkk", "k#k", "kkk" };
        QTest::addRow("inside, thickness 2")
            << QStringList { "#######", "#######", "#######", "#######", "#######" }
            << QStringList { "--inside", "--thickness", "2", "--background", "#ffffff" } << bmp
            << QStringList { "kkkkkkk", "kkkkkkk", "kk###kk", "kkkkkkk", "kkkkkkk" };

        const QStringList pair = { "______", "_##___", "______" };
        QTest::addRow("outline only, BMP: on the background colour")
            << QStringList { "......", ".##...", "......" } << QStringList { "--outline-only" }
            << bmp << QStringList { ".kk...", "k..k..", ".kk..." };
        QTest::addRow("outline only, PNG: on transparency")
            << pair << QStringList { "--outline-only" } << png
            << QStringList { "_kk___", "k__k__", "_kk___" };
        QTest::addRow("outline only, inside")
            << pair << QStringList { "--outline-only", "--inside", "-e", "#00ff00" } << png
            << QStringList { "______", "_gg___", "______" };
    }

    void options()
    {
        QFETCH(QStringList, picture);
        QFETCH(QStringList, args);
        QFETCH(QString, output);
        QFETCH(QStringList, expected);
        // The input is always a PNG, whatever the output is, because the pictures need their alpha
        // stored exactly.
        const QString input = path(QStringLiteral("picture.png"));
        QVERIFY(Sprite(picture).save(input));
        // Rows share output names such as result.bmp. Without the removal, a run that wrote
        // nothing could be judged by the file of an earlier row.
        QFile::remove(path(output));
        const Result r
            = RunRakuneCli(args + QStringList { QStringLiteral("-o"), path(output), input });
        // Success has to be silent on standard error. Comparing the text before the exit code also
        // makes a failing row show the program's own message.
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exitCode, 0);
        const QByteArray bytes = ReadAll(path(output));
        // The list lookup matches whole arguments, so it finds the value given to --format; this
        // covers result.img, whose name says nothing about the format.
        const bool png
            = output.endsWith(QLatin1String(".png")) || args.contains(QStringLiteral("png"));
        if (png) {
            QCOMPARE(bytes.left(4), QByteArray("\x89PNG"));
        } else {
            QCOMPARE(bytes.left(2), QByteArray("BM"));
            // The file header takes 14 bytes and the bit count sits 14 bytes into the header after
            // it, hence offset 28.
            QCOMPARE(int(bytes[28]), 24); // bits per pixel
        }
        QImage written;
        // Loading from bytes lets Qt recognise the format by content, which the .img name could
        // not provide.
        QVERIFY(written.loadFromData(bytes));
        QCOMPARE(Letters(written), Letters(expected));
    }

    // Square and diamond are the steps without and with corner removal, and a round outline of
    // thickness 1 is one step with corner removal: the same bytes, on a random picture.
    void shapesAreTheirSteps_data()
    {
        QTest::addColumn<QStringList>("shaped");
        QTest::addColumn<QStringList>("steps");
        QTest::addRow("square, thickness 3") << QStringList { "--shape", "square", "--thickness",
            "3" } << QStringList { "--thickness", "3", "--keep-corners" };
        QTest::addRow("diamond, thickness 3") << QStringList { "--shape", "diamond", "--thickness",
            "3" } << QStringList { "--thickness", "3" };
        QTest::addRow("square alone: the passes with corners kept")
            << QStringList { "--shape", "square" } << QStringList { "--keep-corners" };
        QTest::addRow("diamond, inside, grown")
            << QStringList { "--shape", "diamond", "--inside", "--grow", "--thickness", "2" }
            << QStringList { "--inside", "--grow", "--thickness", "2" };
        QTest::addRow("round, thickness 1: the passes' result")
            << QStringList { "--shape", "round" } << QStringList {};
        QTest::addRow("round, thickness 1, inside")
            << QStringList { "--shape", "round", "--inside" } << QStringList { "--inside" };
    }

    void shapesAreTheirSteps()
    {
        QFETCH(QStringList, shaped);
        QFETCH(QStringList, steps);
        QRandomGenerator random(7);
        QImage picture(61, 47, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(
                    x, y, random.bounded(100) < 12 ? qRgb(200, 30, 90) : qRgb(255, 255, 255));
        const QString input = path(QStringLiteral("shapes.png"));
        QVERIFY(picture.save(input));
        const QString a = path(QStringLiteral("shaped.bmp"));
        const QString b = path(QStringLiteral("steps.bmp"));
        const Result first = RunRakuneCli(shaped + QStringList { QStringLiteral("-o"), a, input });
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        const Result second = RunRakuneCli(steps + QStringList { QStringLiteral("-o"), b, input });
        QVERIFY2(second.exitCode == 0, qPrintable(second.err));
        const QByteArray written = ReadAll(a);
        QVERIFY(written.size() > 54);
        QVERIFY(written == ReadAll(b));
    }

    // A picture whose every pixel is opaque gives the same bytes whatever its file: a PNG with an
    // alpha channel (outlined from the source's own words), an RGB or palette PNG and a plain BMP
    // (outlined over the surface, in place where the result has the source's size).
    void opaqueFilesGiveOneResult_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("suffix");
        QTest::addRow("PNG") << QStringList {} << "png";
        QTest::addRow("PNG, thickness 3") << QStringList { "--thickness", "3" } << "png";
        QTest::addRow("PNG, grown") << QStringList { "--grow", "--thickness", "2" } << "png";
        QTest::addRow("PNG, outline only") << QStringList { "--outline-only" } << "png";
        QTest::addRow("PNG, shaded")
            << QStringList { "-e", "shade:0.5", "--thickness", "2" } << "png";
        QTest::addRow("PNG, alpha rule") << QStringList { "--alpha" } << "png";
        QTest::addRow("BMP, grown") << QStringList { "--grow" } << "bmp";
        QTest::addRow("BMP, alpha rule") << QStringList { "--alpha", "--thickness", "2" } << "bmp";
        QTest::addRow("JPEG") << QStringList {} << "jpg";
        QTest::addRow("JPEG, grown, round")
            << QStringList { "--grow", "--shape", "round", "--thickness", "3" } << "jpg";
        QTest::addRow("XPM, Qt's writer with alpha") << QStringList { "--thickness", "2" } << "xpm";
        QTest::addRow("SVG") << QStringList {} << "svg";
        QTest::addRow("SVG, alpha rule, grown") << QStringList { "--alpha", "--grow" } << "svg";
    }

    void opaqueFilesGiveOneResult()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, suffix);
        QRandomGenerator random(11);
        const QRgb colors[] = { qRgb(200, 30, 90), qRgb(10, 90, 200), kNearWhite };
        QImage picture(61, 47, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y,
                    random.bounded(100) < 15 ? colors[random.bounded(3)] : qRgb(255, 255, 255));
        const QString withAlpha = path(QStringLiteral("opaque-argb.png"));
        const QStringList others = { path(QStringLiteral("opaque-rgb.png")),
            path(QStringLiteral("opaque-palette.png")), path(QStringLiteral("opaque.bmp")) };
        QVERIFY(picture.convertToFormat(QImage::Format_ARGB32).save(withAlpha));
        QVERIFY(picture.save(others[0]));
        QVERIFY(picture.convertToFormat(QImage::Format_Indexed8).save(others[1]));
        QVERIFY(picture.save(others[2]));
        // The colour types in the files' headers: RGBA, RGB, palette.
        QCOMPARE(int(ReadAll(withAlpha).at(25)), 6);
        QCOMPARE(int(ReadAll(others[0]).at(25)), 2);
        QCOMPARE(int(ReadAll(others[1]).at(25)), 3);

        auto outline = [&](const QString& input, QByteArray* bytes) {
            const QString output = input + QStringLiteral("-outline.") + suffix;
            const Result r
                = RunRakuneCli(args + QStringList { QStringLiteral("-o"), output, input });
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
            *bytes = ReadAll(output);
        };
        QByteArray expected;
        outline(withAlpha, &expected);
        QVERIFY(!expected.isEmpty());
        for (const QString& input : others) {
            QByteArray written;
            outline(input, &written);
            QVERIFY2(written == expected, qPrintable(input));
        }
    }

    // Without -o the output goes beside the input, under the input's base name with "-outline"
    // added. The extension comes from --format, not from the input's .ico, and no BMP may appear
    // as well.
    void defaultNamesFollowTheFormat()
    {
        const QString input = path(QStringLiteral("named.ico"));
        QVERIFY(Sprite({ "___", "_#_", "___" }).save(input));
        QCOMPARE(
            RunRakuneCli({ QStringLiteral("--format"), QStringLiteral("png"), input }).exitCode, 0);
        QCOMPARE(ReadAll(path(QStringLiteral("named-outline.png"))).left(4), QByteArray("\x89PNG"));
        QVERIFY(!QFile::exists(path(QStringLiteral("named-outline.bmp"))));
    }

    void failuresLeaveNoFile()
    {
        const QString input = path(QStringLiteral("fail.png"));
        QVERIFY(Sprite({ "__", "#_" }).save(input));
        // The parent folders do not exist, and the program is expected to fail with the input's
        // name in the message instead of creating them.
        const QString missing = path(QStringLiteral("no/such/folder/out.png"));
        Result r = RunRakuneCli({ QStringLiteral("-o"), missing, input });
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(input), qPrintable(r.err));
        QVERIFY(!QFile::exists(missing));

        // A read-only file is left as it was, and nothing else appears in its folder.
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("ro")));
        const QString locked = path(QStringLiteral("ro/locked.png"));
        {
            // The inner block ends the life of the QFile, which flushes and closes it before the
            // permissions change and the program runs.
            QFile f(locked);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ReadGroup));
        r = RunRakuneCli({ QStringLiteral("--alpha"), QStringLiteral("-o"), locked, input });
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("locked.png")), qPrintable(r.err));
        QCOMPARE(ReadAll(locked), QByteArray("old"));
        // Hidden files are listed too, so a temporary file left behind by the failed write would
        // be caught.
        QCOMPARE(QDir(path(QStringLiteral("ro"))).entryList(QDir::Files | QDir::Hidden),
            QStringList { QStringLiteral("locked.png") });

        // Growth beyond what can be held fails before anything is written.
        const QString huge = path(QStringLiteral("huge.png"));
        // The input is 2x2, so each side would become 2 + 2 * 65534 = 131070 pixels, more than 17
        // billion in all. The options themselves are valid, hence exit code 1 and not the 2 used
        // for usage errors.
        r = RunRakuneCli({ QStringLiteral("--thickness"), QStringLiteral("65534"),
            QStringLiteral("--grow"), QStringLiteral("-o"), huge, input });
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("too large")), qPrintable(r.err));
        QVERIFY(!QFile::exists(huge));
    }

    // A folder of sprites with a broken file in the middle and a subfolder: the others are
    // written, mirrored, and the result does not depend on the number of jobs.
    void batch_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addRow("plain BMP") << QStringList {};
        QTest::addRow("thick PNG by transparency")
            << QStringList { "--alpha", "--thickness", "2", "--grow", "--format", "png" };
    }

    void batch()
    {
        QFETCH(QStringList, options);
        QTemporaryDir root;
        const QString in = root.filePath(QStringLiteral("in"));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("in/sub")));
        // A fixed seed gives the same sprites on every run. They are written once, before both
        // program runs, so those runs differ only in the jobs and the output folder.
        QRandomGenerator random(7);
        QStringList names;
        for (int i = 0; i < 24; ++i) {
            // Every fifth sprite goes into the subfolder: 0 becomes "sub/s00.png" and 1 becomes
            // "s01.png". Number 12 is the broken file, so work that follows it must still be done.
            const QString name = i == 12 ? QStringLiteral("s12-broken.png")
                                         : QStringLiteral("%1s%2.png")
                                               .arg(i % 5 == 0 ? QStringLiteral("sub/") : QString())
                                               .arg(i, 2, 10, QLatin1Char('0'));
            names.append(name);
            if (i == 12) {
                QFile f(QDir(in).filePath(name));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("not a picture");
                continue;
            }
            QImage sprite(
                int(4 + random.bounded(20)), int(4 + random.bounded(20)), QImage::Format_ARGB32);
            // A new QImage has undefined pixels, so it is cleared before the dots are set. Dots
            // may coincide, leaving fewer than six.
            sprite.fill(Qt::transparent);
            for (int k = 0; k < 6; ++k)
                sprite.setPixel(int(random.bounded(sprite.width())),
                    int(random.bounded(sprite.height())), qRgba(200, 30, 30, 255));
            QVERIFY(sprite.save(QDir(in).filePath(name)));
        }
        // An empty file that is not a picture. It must be passed over without an error, since the
        // summary below counts 24 files and not 25.
        QFile(QDir(in).filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly);

        QMap<QString, QByteArray> outputs[2];
        QString stdouts[2];
        QString stderrs[2];
        const QString jobs[2] = { QStringLiteral("1"), QStringLiteral("4") };
        for (int run = 0; run < 2; ++run) {
            // Each run writes to its own folder outside the input folder, so neither can pick up
            // the other's results as inputs.
            const QString out = root.filePath(QStringLiteral("out") + jobs[run]);
            QVERIFY(QDir().mkpath(out));
            const Result r = RunRakuneCli(options
                + QStringList { QStringLiteral("--progress"), QStringLiteral("-r"),
                    QStringLiteral("-j"), jobs[run], QStringLiteral("-o"), out, in });
            // One failed file makes the exit code 1 even though the other 23 are written.
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains(QStringLiteral("s12-broken.png")), qPrintable(r.err));
            QVERIFY2(r.err.contains(QStringLiteral("23 of 24 files written, 1 failed")),
                qPrintable(r.err));
            outputs[run] = Tree(out);
            stdouts[run] = r.out;
            // Dropping the last two pieces removes the final line and the empty piece after its
            // newline: "a\nb\nsum\n" becomes "a\nb". The output folder is then replaced by a fixed
            // word, because its name contains the number of jobs.
            stderrs[run]
                = r.err.section(QLatin1Char('\n'), 0, -3).replace(out, QStringLiteral("OUT"));
        }
        const QString ext = options.contains(QStringLiteral("png")) ? QStringLiteral("png")
                                                                    : QStringLiteral("bmp");
        // chopped(4) cuts off ".png", so "sub/s05.png" is expected as "sub/s05-outline.bmp" or its
        // .png counterpart. The list is sorted to match the key order of the map.
        QStringList expected;
        for (const QString& name : names)
            if (!name.contains(QLatin1String("broken")))
                expected.append(name.chopped(4) + QStringLiteral("-outline.") + ext);
        expected.sort();
        QCOMPARE(outputs[0].keys(), expected);
        QVERIFY(outputs[0] == outputs[1]);
        // Without this check the comparison below would also pass if neither run had printed
        // anything.
        QVERIFY(!stdouts[0].isEmpty());
        QCOMPARE(stdouts[1], stdouts[0]);
        // Progress and error lines must come in the same order for one job and for four, not in
        // the order in which jobs happen to finish.
        QCOMPARE(stderrs[1], stderrs[0]);
    }

    // Outputs beside the inputs (the folder named relative to the working folder): a second run
    // over the folder rewrites them instead of outlining them again, and two inputs with the same
    // default output write it once.
    void batchBesideTheInputs()
    {
        QTemporaryDir root;
        const QString in = root.filePath(QStringLiteral("pics"));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("pics/deep")));
        QVERIFY(
            Sprite({ "....", ".#..", "...." }).save(QDir(in).filePath(QStringLiteral("a.png"))));
        QVERIFY(Sprite({ "....", "..#.", "...." })
                    .save(QDir(in).filePath(QStringLiteral("deep/b.bmp"))));
        // The second argument is the working folder of the program, which makes the relative name
        // "pics" resolve.
        const Result first
            = RunRakuneCli({ QStringLiteral("-r"), QStringLiteral("pics") }, root.path());
        QCOMPARE(first.exitCode, 0);
        const auto written = Tree(in);
        // The lists match because '-' sorts before '.', which puts "a-outline.bmp" ahead of
        // "a.png".
        QCOMPARE(written.keys(),
            (QStringList { "a-outline.bmp", "a.png", "deep/b-outline.bmp", "deep/b.bmp" }));
        // This time the folder is given by its absolute path. The unchanged tree shows that no
        // "a-outline-outline.bmp" was made and that rewriting gives the same bytes.
        const Result again = RunRakuneCli({ QStringLiteral("-r"), in });
        QCOMPARE(again.exitCode, 0);
        QVERIFY(Tree(in) == written);

        // a.bmp and a.png both want a-outline.bmp: the first in order writes it.
        QVERIFY(Sprite({ "...", "..#" }).save(QDir(in).filePath(QStringLiteral("a.bmp"))));
        // The new a.bmp is 3x2 while a.png is 4x3, so the size and the letters of the shared
        // output tell which input produced it. The bytes of a.png are kept to show later that the
        // losing input is untouched.
        const QByteArray png = ReadAll(QDir(in).filePath(QStringLiteral("a.png")));
        const Result clash = RunRakuneCli({ QStringLiteral("-r"), in });
        // The input that lost its output name counts as a failure and is named, instead of being
        // dropped silently.
        QCOMPARE(clash.exitCode, 1);
        QVERIFY2(clash.err.contains(QStringLiteral("a.png")), qPrintable(clash.err));
        QImage out(QDir(in).filePath(QStringLiteral("a-outline.bmp")));
        QCOMPARE(Letters(out), Letters(QStringList { "..k", ".k#" }));
        QCOMPARE(ReadAll(QDir(in).filePath(QStringLiteral("a.png"))), png);
    }

    // The walk takes the suffixes the programs list, also those Qt's reader has no format name
    // for (.pnm, .rle), and nothing else.
    void folderWalkTakesEveryListedSuffix()
    {
        QTemporaryDir root;
        const QImage sprite = Sprite({ "....", ".#..", "...." });
        QVERIFY(sprite.save(root.filePath(QStringLiteral("c.pnm")), "PPM"));
        QVERIFY(sprite.save(root.filePath(QStringLiteral("d.rle")), "BMP"));
        QVERIFY(sprite.save(root.filePath(QStringLiteral("e.txt")), "BMP"));
        const Result r = RunRakuneCli({ QStringLiteral("-r"), root.path() });
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(Tree(root.path()).keys(),
            (QStringList { "c-outline.bmp", "c.pnm", "d-outline.bmp", "d.rle", "e.txt" }));
    }

    // A folder without -r, and a folder with -r that holds no pictures, both count as failed work
    // with exit code 1, not as usage errors.
    void folderNeedsRecursion()
    {
        const Result r = RunRakuneCli({ dir_.path() });
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("is a folder")), qPrintable(r.err));
        QTemporaryDir empty;
        const Result none = RunRakuneCli({ QStringLiteral("-r"), empty.path() });
        QCOMPARE(none.exitCode, 1);
        QVERIFY2(none.err.contains(empty.path()), qPrintable(none.err));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addRow("thickness 0") << QStringList { "--thickness", "0" };
        QTest::addRow("thickness not a number") << QStringList { "--thickness", "two" };
        QTest::addRow("tolerance 256") << QStringList { "--tolerance", "256" };
        QTest::addRow("alpha threshold -1") << QStringList { "--alpha", "--alpha-threshold", "-1" };
        QTest::addRow("alpha threshold without --alpha")
            << QStringList { "--alpha-threshold", "9" };
        QTest::addRow("alpha with --background")
            << QStringList { "--alpha", "--background", "#ffffff" };
        QTest::addRow("alpha with --tolerance") << QStringList { "--alpha", "--tolerance", "3" };
        QTest::addRow("unknown format") << QStringList { "--format", "gif" };
        QTest::addRow("format against the output name")
            << QStringList { "--format", "bmp", "-o", "x.png" };
        QTest::addRow("no jobs") << QStringList { "-j", "0" };
        QTest::addRow("folder input into one file") << QStringList { "-r", "-o", "x.bmp" };
        QTest::addRow("unknown shape") << QStringList { "--shape", "hexagon" };
        QTest::addRow("diamond with --keep-corners")
            << QStringList { "--shape", "diamond", "--keep-corners" };
        QTest::addRow("round with --keep-corners")
            << QStringList { "--shape", "round", "--keep-corners", "--thickness", "4" };
        QTest::addRow("shade factor above 1") << QStringList { "-e", "shade:1.5" };
        QTest::addRow("shade factor not a number") << QStringList { "-e", "shade:dark" };
        QTest::addRow("shade without its factor") << QStringList { "-e", "shade:" };
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        // Moves the bare output names into the temporary folder, so a wrongly accepted run would
        // write where the checks at the end look for it.
        for (QString& a : args)
            if (a.startsWith(QLatin1String("x.")))
                a = path(a);
        const QString input = path(QStringLiteral("usage.png"));
        // The input is a valid picture, so a refusal can only come from the options.
        QVERIFY(Sprite({ "..", ".#" }).save(input));
        const Result r = RunRakuneCli(
            args + QStringList { args.contains(QStringLiteral("-r")) ? dir_.path() : input });
        QCOMPARE(r.exitCode, 2);
        QVERIFY(!r.err.isEmpty());
        // This is the default output of usage.png, which would also appear if the recursive row
        // were accepted. The two names after it cover the rows with -o.
        QVERIFY(!QFile::exists(path(QStringLiteral("usage-outline.bmp"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("x.png"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("x.bmp"))));
    }

    // Every option is described, and shown in at least one example.
    void helpShowsEveryOption()
    {
        const Result r = RunRakuneCli({ QStringLiteral("--help") });
        QCOMPARE(r.exitCode, 0);
        QStringList examples;
        for (const QString& line : r.out.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("  rakune-cli ")))
                examples.append(line);
        const QStringList options = { "-o|--output", "-e|--edge-color", "--background",
            "--keep-corners", "--progress", "--alpha", "--alpha-threshold", "--tolerance",
            "--thickness", "--shape", "--grow", "--inside", "--outline-only", "--format",
            "-r|--recursive", "-j|--jobs", "-q|--quiet" };
        for (const QString& option : options) {
            const QStringList spellings = option.split(QLatin1Char('|'));
            QVERIFY2(r.out.contains(QStringLiteral("  ") + spellings.join(QStringLiteral(", "))),
                qPrintable(option));
            bool shown = false;
            for (const QString& example : examples)
                for (const QString& s : spellings)
                    shown = shown || example.contains(QLatin1Char(' ') + s + QLatin1Char(' '));
            QVERIFY2(shown, qPrintable(option));
        }
    }
};

// Provides a main without a GUI application, so no display is needed; QImage works without one.
// The .moc include that follows is required because the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(TestCliExtras)
#include "tst_cli_extras.moc"
