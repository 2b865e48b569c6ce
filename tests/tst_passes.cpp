// SPDX-License-Identifier: MIT
// The outline passes: results pixel by pixel, the net effect on random pictures, progress texts,
// and colours changed from inside event processing.

#include "core/passes/outlinepasses.h"
#include "core/passes/outlinepicture.h"
#include "tests/support/textpicture.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTest>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace textpic;

namespace {

// Records every caption and counts the event-processing points; `onEvents` runs at each one
// (1-based call number), as a colour command clicked mid-run would.
class ScriptedHost final : public PassHost
{
public:
    // The view carries its own length and need not end in a null byte, so the size is passed on
    // explicitly. The conversion makes a copy, which lets the captions outlive the call.
    void setCaption(std::string_view text) override
    {
        captions << QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    void processEvents() override
    {
        // Counting comes before the callback, so the callback sees 1 at the first event point. A
        // callback that throws still leaves its own call counted, which hostCanAbandonARun checks.
        ++calls;
        if (onEvents)
            onEvents(calls);
    }
    QStringList captions;
    long calls = 0;
    std::function<void(long)> onEvents;
};

// One run's pictures and colours; a host may change the colours mid-run.
struct Run
{
    // Declaration order matters here: the constructor moves the picture into src first, then takes
    // the sizes of dest and buffer and the background from src, because the moved-from parameter
    // can no longer be relied on.
    PictureSurface src;
    PictureSurface dest;
    PixelGrid buffer;
    // Read from pixel (0, 0) of the source, so a test picture must have its background in the
    // top-left corner. The dark background row uses this to make 'k' the background and '.' the
    // shape.
    ColorValue background;
    ColorValue edge;

    explicit Run(PictureSurface picture, ColorValue edgeColor = kEdge)
        : src(std::move(picture))
        , dest(src.width(), src.height())
        , buffer(src.size())
        , background(src.getPixel(0, 0))
        , edge(edgeColor)
    { }
    // Tests assign to background or edge from onEvents while a pass runs and expect the pass to
    // notice, although colors() was called before the pass began. The result therefore has to
    // refer to these members rather than hold copies, and the Run must outlive it.
    ColorSource colors() const { return { background, edge }; }
};

// The order is the order of the passes, and pixelResults depends on it: stage >= Vertical also
// holds for Corner, so a Corner row runs the three passes one after another.
enum class Stage { Horizontal, Vertical, Corner };

// The net effect written down independently of the passes: a background pixel becomes the edge
// colour when one of its 8 (corners removed: 4) neighbours inside the picture is not background.
PictureSurface NetEffect(const PictureSurface& src, ColorValue back, ColorValue edge, bool fourWay)
{
    // Results go to a separate picture and neighbours are read from src. Written in place, a pixel
    // just turned into edge would count as a neighbour that is not background, and the outline
    // would creep on across the picture.
    PictureSurface out(src.width(), src.height());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            const ColorValue c = src.getPixel(x, y);
            bool touches = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // Skips the pixel itself and, in the 4-way form, the diagonals, where both
                    // offsets are nonzero. With a lone shape at (2, 2), the background pixel (1,
                    // 1) sees it at dx = 1, dy = 1: it becomes edge in the 8-way form and stays
                    // background in the 4-way form.
                    if ((dx == 0 && dy == 0) || (fourWay && dx != 0 && dy != 0))
                        continue;
                    const int nx = x + dx, ny = y + dy;
                    // The range test comes first and short-circuits, so getPixel is not called
                    // outside the picture. Outside positions count as background, and the border
                    // therefore gets no edge of its own.
                    if (nx >= 0 && ny >= 0 && nx < src.width() && ny < src.height()
                        && src.getPixel(nx, ny) != back)
                        touches = true;
                }
            // Only background pixels can change. Anything else, including a source pixel already
            // in the edge colour, is copied as it is.
            out.setPixel(x, y, c == back && touches ? edge : c);
        }
    return out;
}

PictureSurface RandomPicture(QRandomGenerator& rng, int width, int height)
{
    // Mostly background, some shape pixels, a few already in the edge colour.
    PictureSurface s(width, height, kBack);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Out of 100 values, 0 to 19 give a shape, 20 to 22 the edge colour, 23 and 24 green,
            // and the remaining 75 leave the background.
            const auto r = rng.bounded(100);
            if (r < 20)
                s.setPixel(x, y, kShape);
            else if (r < 23)
                s.setPixel(x, y, kEdge);
            else if (r < 25)
                s.setPixel(x, y, kGreen);
        }
    // Run takes its background from this pixel, while the test hands kBack to NetEffect and
    // OutlinePicture. A shape pixel left here would make the two sides work with different
    // backgrounds.
    s.setPixel(0, 0, kBack);
    return s;
}

// Builds the expected texts as prefix, space, number and percent sign, so 25 with the first prefix
// becomes "ラクネ中... 25%". The list order is the order in which the host must receive them.
QStringList Captions(const char* prefix, std::initializer_list<int> numbers)
{
    QStringList out;
    for (int n : numbers)
        out << QString::fromUtf8(prefix) + QLatin1Char(' ') + QString::number(n) + QLatin1Char('%');
    return out;
}

} // namespace

// Registers the enum as a metatype so that it can be a column of the test table. The macro has to
// stand outside the unnamed namespace, at global scope.
Q_DECLARE_METATYPE(Stage)

class TestPasses : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a source picture, the last pass to run and the picture expected after it. The
    // single pixel shows the three steps: rows give a line of three, columns widen it to a 3 x 3
    // block, and the corner pass takes the four diagonal pixels away again.
    void pixelResults_data()
    {
        QTest::addColumn<PictureSurface>("picture");
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<PictureSurface>("expected");

        const auto single = Pic({ ".......", //
            ".......", //
            ".......", //
            "...#...", //
            ".......", //
            "......." });
        QTest::addRow("single pixel, rows") << single << Stage::Horizontal
                                            << Pic({ ".......", //
                                                   ".......", //
                                                   ".......", //
                                                   "..e#e..", //
                                                   ".......", //
                                                   "......." });
        QTest::addRow("single pixel, rows and columns") << single << Stage::Vertical
                                                        << Pic({ ".......", //
                                                               ".......", //
                                                               "..eee..", //
                                                               "..e#e..", //
                                                               "..eee..", //
                                                               "......." });
        QTest::addRow("single pixel, corners removed") << single << Stage::Corner
                                                       << Pic({ ".......", //
                                                              ".......", //
                                                              "...e...", //
                                                              "..e#e..", //
                                                              "...e...", //
                                                              "......." });
        // The pixel on the top row: nothing drawn outside, the top row behaves like any other.
        QTest::addRow("top row") << Pic({ "...#...", ".......", "......." }) << Stage::Vertical
                                 << Pic({ "..e#e..", "..eee..", "......." });
        QTest::addRow("top row, corners removed")
            << Pic({ "...#...", ".......", "......." }) << Stage::Corner
            << Pic({ "..e#e..", "...e...", "......." });
        // Borders are covered because a neighbour index that runs off one row could land in the
        // next. Here the shape sits at x = 0, and the right-hand column has to stay background.
        QTest::addRow("left border")
            << Pic({ "...", "#..", "..." }) << Stage::Vertical << Pic({ "ee.", "#e.", "ee." });
        QTest::addRow("left border, corners removed")
            << Pic({ "...", "#..", "..." }) << Stage::Corner << Pic({ "e..", "#e.", "e.." });
        QTest::addRow("bottom-right corner") << Pic({ "....", "....", "...#" }) << Stage::Vertical
                                             << Pic({ "....", "..ee", "..e#" });
        QTest::addRow("bottom-right corner, corners removed")
            << Pic({ "....", "....", "...#" }) << Stage::Corner << Pic({ "....", "...e", "..e#" });
        // The outlines of neighbouring shapes share pixels. (2, 1) lies directly between two
        // shapes and stays edge, while (2, 2) touches three shapes, each on a diagonal, and goes
        // back to background.
        QTest::addRow("gap of one between shapes")
            << Pic({ ".....", ".#.#.", ".....", ".#...", ".....", ".#..." }) << Stage::Corner
            << Pic({ ".e.e.", "e#e#e", ".e.e.", "e#e..", ".e...", "e#e.." });
        // A source pixel already in the edge colour is a shape like any other and is never cleared.
        QTest::addRow("source pixel in the edge colour")
            << Pic({ ".....", "..e..", "....." }) << Stage::Corner
            << Pic({ "..e..", ".eee.", "..e.." });
        // The source pixel (2, 2) has the edge colour and touches the shape at (1, 1) by a corner.
        // Judged by dest alone it would look like a corner to clear, so the corner pass is also
        // given the source.
        QTest::addRow("source edge pixel on a diagonal")
            << Pic({ "....", ".#..", "..e.", "...." }) << Stage::Corner
            << Pic({ ".e..", "e#e.", ".eee", "..e." });
        QTest::addRow("all background")
            << Pic({ "...", "..." }) << Stage::Corner << Pic({ "...", "..." });
        QTest::addRow("1 x 1") << Pic({ "." }) << Stage::Corner << Pic({ "." });
        QTest::addRow("1 x 1 shape") << Pic({ "#" }) << Stage::Corner << Pic({ "#" });
        QTest::addRow("one row") << Pic({ "..#..#" }) << Stage::Corner << Pic({ ".e#ee#" });
        QTest::addRow("one column")
            << Pic({ ".", "#", ".", "." }) << Stage::Vertical << Pic({ "e", "#", "e", "." });
        // Background is the top-left colour, whatever it is.
        QTest::addRow("dark background")
            << Pic({ "kkkk", "kk.k", "kkkk" }) << Stage::Corner << Pic({ "kkek", "ke.e", "kkek" });
    }

    void pixelResults()
    {
        QFETCH(PictureSurface, picture);
        QFETCH(Stage, stage);
        QFETCH(PictureSurface, expected);

        Run run(picture);
        // A copy taken before the passes run, to be compared with the source once they are done.
        const PictureSurface srcBefore = run.src;
        ScriptedHost host;
        HorizontalPass(run.src, run.dest, run.buffer, run.colors(), host);
        // After each pass the buffer must hold the same pixels as dest. The check is repeated
        // between passes so that a difference is reported at the pass that caused it.
        QCOMPARE(Text(run.buffer), Text(run.dest));
        if (stage >= Stage::Vertical) {
            VerticalPass(run.dest, run.buffer, run.colors(), host);
            QCOMPARE(Text(run.buffer), Text(run.dest));
        }
        if (stage == Stage::Corner) {
            CornerPass(run.src, run.dest, run.buffer, run.colors(), host);
            QCOMPARE(Text(run.buffer), Text(run.dest));
        }
        QCOMPARE(Text(run.dest), Text(expected));
        QCOMPARE(Text(run.src), Text(srcBefore)); // the source is only read
    }

    // With equal colours an edge pixel cannot be told from background, so drawing and clearing
    // both write the colour that is already there, and shapes must come through untouched.
    void edgeEqualToBackgroundChangesNothing()
    {
        // Both colours white, as right after start-up.
        const auto picture = Pic({ "....", ".#..", "...#" });
        Run run(picture, kBack);
        ScriptedHost host;
        RunOutlinePasses(run.src, run.dest, run.buffer, run.colors(), host, true);
        QCOMPARE(Text(run.dest), Text(picture));
        QCOMPARE(Text(run.buffer), Text(picture));
    }

    void netEffectOnRandomPictures_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("removeCorners");
        // The narrow sizes leave some pixels without neighbours in one direction, and the odd ones
        // are not square, so swapped width and height would show.
        const int sizes[][2] = { { 1, 1 }, { 1, 9 }, { 9, 1 }, { 2, 2 }, { 7, 5 }, { 33, 17 } };
        for (const auto& s : sizes)
            for (bool corners : { false, true })
                QTest::addRow("%dx%d %s", s[0], s[1], corners ? "4-way" : "8-way")
                    << s[0] << s[1] << corners;
    }

    void netEffectOnRandomPictures()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, removeCorners);
        // The seed depends on the size alone, 33017 for 33 x 17, so a failing row fails again with
        // the same pictures. The generator lives outside the loop, which makes the 20 rounds
        // differ from one another.
        QRandomGenerator rng(quint32(width * 1000 + height));
        for (int round = 0; round < 20; ++round) {
            Run run(RandomPicture(rng, width, height));
            ScriptedHost host;
            RunOutlinePasses(run.src, run.dest, run.buffer, run.colors(), host, removeCorners);
            const auto expected = NetEffect(run.src, kBack, kEdge, removeCorners);
            QCOMPARE(Text(run.dest), Text(expected));
            QCOMPARE(Text(run.buffer), Text(expected));
            // The one-call form, colours fixed, gives the same.
            const PixelGrid alone = OutlinePicture(run.src, { kBack, kEdge, removeCorners });
            QCOMPARE(Text(alone), Text(expected));
        }
    }

    // A buffer or a source of another size than the result is refused before anything is done.
    void mismatchedSizesAreRefused()
    {
        // The run is 3 x 2. The narrow buffer differs in width and the tall source in height, so a
        // check of one dimension alone would let one of them through.
        Run run(Pic({ "...", ".#." }));
        PixelGrid narrow({ .width = 2, .height = 2 });
        PictureSurface tall(3, 3, kBack);
        ScriptedHost host;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
            RunOutlinePasses(run.src, run.dest, narrow, run.colors(), host, true));
        QVERIFY_THROWS_EXCEPTION(
            std::invalid_argument, HorizontalPass(tall, run.dest, run.buffer, run.colors(), host));
        QVERIFY_THROWS_EXCEPTION(
            std::invalid_argument, VerticalPass(run.dest, narrow, run.colors(), host));
        // The exceptions are not enough: no event point or caption may have come first, and dest
        // must still equal a freshly made 3 x 2 picture.
        QCOMPARE(host.calls, 0L);
        QVERIFY(host.captions.isEmpty());
        QCOMPARE(Text(run.dest), Text(PictureSurface(3, 2)));
    }

    void progressCaptions_data()
    {
        QTest::addColumn<PictureSurface>("picture");
        QTest::addColumn<bool>("removeCorners");
        QTest::addColumn<QStringList>("expected");
        const char* line = "ラクネ中...";
        const char* corner = "角取り中...";
        // Rows fill 0 to 50 and columns 50 to 100, both measured against the last index. Three
        // rows give 0, 25, 50, and four columns give 50, 66, 83, 100 with fractions dropped. The
        // corner pass starts again at 0 and takes its four columns to 100.
        QTest::addRow("4 x 3 with corners") << Pic({ "....", "....", "...." }) << true
                                            << Captions(line, { 0, 25, 50, 50, 66, 83, 100 })
                + Captions(corner, { 0, 33, 66, 100 });
        QTest::addRow("4 x 3 without corners") << Pic({ "....", "....", "...." }) << false
                                               << Captions(line, { 0, 25, 50, 50, 66, 83, 100 });
        // One row or column: the fraction counts as 0 instead of dividing by zero.
        QTest::addRow("one row") << Pic({ "..." }) << true
                                 << Captions(line, { 0, 50, 75, 100 })
                + Captions(corner, { 0, 50, 100 });
        QTest::addRow("one column") << Pic({ ".", ".", "." }) << true
                                    << Captions(line, { 0, 25, 50, 50 }) + Captions(corner, { 0 });
        QTest::addRow("1 x 1") << Pic({ "." }) << true
                               << Captions(line, { 0, 50 }) + Captions(corner, { 0 });
    }

    void progressCaptions()
    {
        QFETCH(PictureSurface, picture);
        QFETCH(bool, removeCorners);
        QFETCH(QStringList, expected);
        Run run(picture);
        ScriptedHost host;
        RunOutlinePasses(run.src, run.dest, run.buffer, run.colors(), host, removeCorners);
        // Compares the whole list, so a missing, doubled or reordered caption fails as well as a
        // wrong number.
        QCOMPARE(host.captions, expected);
        // The one-call form hands every text to its receiver.
        QStringList texts;
        OutlinePicture(run.src, { kBack, kEdge, removeCorners }, [&](std::string_view text) {
            texts << QString::fromUtf8(text.data(), qsizetype(text.size()));
        });
        QCOMPARE(texts, expected);
    }

    void progressNumbersAreFlooredDoubles_data()
    {
        QTest::addColumn<int>("which"); // 0 horizontal, 1 vertical, 2 corner
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("expected");
        // 7 / 12 * 100 is 58.33…; 29 / 50 * 100 is 57.99999999999999 in doubles.
        QTest::addRow("corner 7 of 13") << 2 << 7 << 13 << 58;
        // Multiplying first in integers, 29 * 100 / 50, would give 58. The row pins the order of
        // the floating-point steps, as a host shows the floored number.
        QTest::addRow("corner 29 of 51") << 2 << 29 << 51 << 57;
        QTest::addRow("horizontal last row") << 0 << 999 << 1000 << 50;
        QTest::addRow("vertical first column") << 1 << 0 << 1000 << 50;
        QTest::addRow("vertical last column") << 1 << 999 << 1000 << 100;
        QTest::addRow("horizontal one row") << 0 << 0 << 1 << 0;
        QTest::addRow("vertical one column") << 1 << 0 << 1 << 50;
        QTest::addRow("corner one column") << 2 << 0 << 1 << 0;
    }

    void progressNumbersAreFlooredDoubles()
    {
        QFETCH(int, which);
        QFETCH(int, index);
        QFETCH(int, size);
        QFETCH(int, expected);
        const int got = which == 0 ? HorizontalProgress(index, size)
            : which == 1           ? VerticalProgress(index, size)
                                   : CornerProgress(index, size);
        QCOMPARE(got, expected);
    }

    // The horizontal pass processes events once per row (after the caption) and after every pixel:
    // pixel (x, y) of a W-wide picture is written after call y * (W + 1) + x + 1.
    void edgeColorChangedMidRow_data()
    {
        QTest::addColumn<int>("changeAtCall");
        // For width 5 a row takes 6 calls: one at its start and one after each pixel. Call 3
        // therefore comes after (1, 0), call 7 opens row 1, and call 18 follows the last pixel,
        // when the change can no longer affect anything.
        QTest::addRow("before the first pixel") << 1;
        QTest::addRow("after pixel (1, 0)") << 3;
        QTest::addRow("after pixel (2, 0)") << 4;
        QTest::addRow("at the start of row 1") << 7;
        QTest::addRow("after pixel (3, 1)") << 11;
        QTest::addRow("after the last pixel") << 18;
    }

    void edgeColorChangedMidRow()
    {
        QFETCH(int, changeAtCall);
        // Each background pixel here has a shape beside it, so the pass writes every one of them
        // in the edge colour, and the colour found shows whether it was written before or after
        // the change.
        Run run(Pic({ ".#.#.", ".#.#.", ".#.#." }));
        const int width = 5;
        ScriptedHost host;
        host.onEvents = [&](long call) {
            if (call == changeAtCall)
                run.edge = kGreen;
        };
        HorizontalPass(run.src, run.dest, run.buffer, run.colors(), host);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) {
                const ColorValue source = run.src.getPixel(x, y);
                // A pixel shows the new colour when the change came no later than the call just
                // before it was written. With a change at call 11, (3, 1) gives 6 + 3 + 1 = 10 and
                // keeps the old edge, while (4, 1) gives 11 and is green.
                const bool after = changeAtCall <= y * (width + 1) + x + 1;
                const ColorValue want = source == kShape ? kShape : after ? kGreen : kEdge;
                QCOMPARE(run.dest.getPixel(x, y), want);
                QCOMPARE(run.buffer.pixel(x, y), want);
            }
    }

    void backgroundChangedMidRunIsUsedFromTheNextRead()
    {
        // The background becomes the shape colour at the start of row 1 (call 6 of a 4-wide
        // picture): row 0 is done and stays; from row 1 on '#' is background and '.' the shape.
        Run run(Pic({ ".#..", ".##.", "#.##" }));
        ScriptedHost host;
        host.onEvents = [&](long call) {
            if (call == 6)
                run.background = kShape;
        };
        HorizontalPass(run.src, run.dest, run.buffer, run.colors(), host);
        // In row 2 the '#' at x = 3 stays, because its left neighbour is '#' in the source and so
        // counts as background now. Had the pass looked at dest, where that neighbour is already
        // 'e', this pixel would have become edge too.
        QCOMPARE(Text(run.dest), Text(Pic({ "e#e.", ".ee.", "e.e#" })));
        QCOMPARE(Text(run.buffer), Text(run.dest));
    }

    void cornerPassReadsColoursAfterItsEventPoint()
    {
        // The corner pass processes events once per column, before the column. An edge colour
        // changed there stops the pass from clearing the old colour's corners in later columns.
        Run run(Pic({ "...", ".#.", "..." }));
        ScriptedHost host;
        HorizontalPass(run.src, run.dest, run.buffer, run.colors(), host);
        VerticalPass(run.dest, run.buffer, run.colors(), host);
        long cornerCalls = 0;
        // Installed after the first two passes, so the counter sees only the corner pass, whereas
        // host.calls also includes the earlier event points.
        host.onEvents = [&](long) {
            if (++cornerCalls == 2) // before column 1
                run.edge = kGreen;
        };
        CornerPass(run.src, run.dest, run.buffer, run.colors(), host);
        QCOMPARE(cornerCalls, 3L);
        // Column 0 lost its corners while the edge colour still matched. In column 2 the corners
        // hold the old colour, no longer equal the current edge, and are left standing.
        QCOMPARE(Text(run.dest), Text(Pic({ ".ee", "e#e", ".ee" })));
        QCOMPARE(Text(run.buffer), Text(run.dest));
    }

    void hostCanAbandonARun()
    {
        // A type of its own, so the exception caught can only be the one thrown by the callback.
        struct Closing
        {
        };
        Run run(Pic({ "....", ".#..", "...." }));
        ScriptedHost host;
        host.onEvents = [](long call) {
            if (call == 4)
                throw Closing {};
        };
        QVERIFY_THROWS_EXCEPTION(
            Closing, RunOutlinePasses(run.src, run.dest, run.buffer, run.colors(), host, true));
        // In a 4-wide picture call 4 follows pixel (2, 0), in the middle of the first row. The
        // count staying at 4 shows that the exception ended the run with no further event point.
        QCOMPARE(host.calls, 4L);
    }
};

QTEST_GUILESS_MAIN(TestPasses)
#include "tst_passes.moc"
