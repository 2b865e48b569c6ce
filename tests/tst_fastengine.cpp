// SPDX-License-Identifier: MIT
// The engine in core/ against the plain pixel-by-pixel passes of tests/support: same pixels, same
// captions and refreshed areas at every real event-processing point, with colours changed at those
// points and with hosts that grant quiet points in many patterns.

#include "core/passes/drivers.h"
#include "core/passes/literalpasses.h"
#include "core/passes/outlinepasses.h"
#include "core/passes/outlinepicture.h"
#include "core/passes/sweepbands.h"
#include "tests/support/textpicture.h"

#include <QByteArray>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using Rect = PictureSurface::Rect;

Rect Union(const Rect& a, const Rect& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    const std::int32_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const std::int32_t right = std::max(a.x + a.width, b.x + b.width);
    const std::int32_t bottom = std::max(a.y + a.height, b.y + b.height);
    return { left, top, right - left, bottom - top };
}

// The pixels of a surface or a buffer at one moment (a plain vector: cheap to take often).
struct Pixels
{
    Size size;
    std::vector<ColorValue> values;
    Pixels() = default;
    explicit Pixels(ConstPixelView from)
        : size(from.size())
        , values(from.data(), from.data() + from.pixelCount())
    { }
    ConstPixelView view() const { return { values.data(), size }; }
    bool operator==(const Pixels&) const = default;
};

// What a window could see at one real event-processing point (or when the run has ended).
struct Seen
{
    std::string caption; // the caption set last
    Rect refreshed; // union of the areas refreshed since the previous point
    Rect pending; // written, not refreshed yet
    Pixels dest;
    Pixels buffer;
    bool operator==(const Seen&) const = default;
};

QByteArray RectText(const Rect& r)
{
    return QByteArray::number(r.x) + ',' + QByteArray::number(r.y) + ' '
        + QByteArray::number(r.width) + 'x' + QByteArray::number(r.height);
}

// What differs between the plain order's view and the engine's, pictures as text.
QByteArray Difference(const Seen& plain, const Seen& fast)
{
    QByteArray out;
    if (fast.caption != plain.caption)
        out += "\ncaption: plain '" + QByteArray::fromStdString(plain.caption) + "', engine '"
            + QByteArray::fromStdString(fast.caption) + "'";
    if (!(fast.refreshed == plain.refreshed))
        out += "\nrefreshed: plain " + RectText(plain.refreshed) + ", engine "
            + RectText(fast.refreshed);
    if (!(fast.pending == plain.pending))
        out += "\nnot refreshed yet: plain " + RectText(plain.pending) + ", engine "
            + RectText(fast.pending);
    if (!(fast.dest == plain.dest))
        out += "\npicDest, plain | engine: "
            + textpic::FirstDifference(plain.dest.view(), fast.dest.view()).toUtf8();
    if (!(fast.buffer == plain.buffer))
        out += "\nPixelBuffer, plain | engine: "
            + textpic::FirstDifference(plain.buffer.view(), fast.buffer.view()).toUtf8();
    return out;
}

// The plan of a run: how many points stay quiet after each real point, and which colour changes
// the user makes there.
struct Script
{
    enum class Budget { None, Tiny, AboutARow, Large, Unlimited };
    // Which colours the user changes: none, both, or only the edge colour (the background, and
    // with it what the passes may work out ahead, stays).
    enum class Changes { None, Both, EdgeOnly };
    Budget budget = Budget::None;
    Changes changes = Changes::None;
    unsigned seed = 1;
    bool pixels = true; // compare the pixels at every real point, not only at the end
};

class ScriptedHost final : public PassHost
{
public:
    ScriptedHost(ColorValue& background, ColorValue& edge, PictureSurface& dest,
        ConstPixelView buffer, const Script& script, std::vector<ColorValue> palette, bool fast)
        : background_(background)
        , edge_(edge)
        , dest_(dest)
        , buffer_(buffer)
        , script_(script)
        , palette_(std::move(palette))
        , fast_(fast)
        , rng_(script.seed)
    {
        dest_.setRefreshHandler([this](const Rect& r) { refreshed_ = Union(refreshed_, r); });
        quietLeft_ = nextBudget();
    }

    void setCaption(std::string_view text) override { caption_ = std::string(text); }

    void processEvents() override
    {
        if (quietLeft_ > 0) {
            if (fast_)
                ++needlessCalls; // the engine was told this point is quiet
            --quietLeft_;
            return;
        }
        seen.push_back(snapshot());
        if (script_.changes != Script::Changes::None && rng_() % 3 == 0) {
            const ColorValue c = palette_[rng_() % palette_.size()];
            if (rng_() % 2 && script_.changes == Script::Changes::Both)
                background_ = c;
            else
                edge_ = c;
        }
        quietLeft_ = nextBudget();
    }

    std::uint64_t takeQuietPoints(std::uint64_t wanted) override
    {
        const std::uint64_t granted = std::min(quietLeft_, wanted);
        quietLeft_ -= granted;
        return granted;
    }

    Seen snapshot(bool final = false)
    {
        Seen s;
        s.caption = caption_;
        s.refreshed = std::exchange(refreshed_, Rect {});
        s.pending = dest_.pendingChange();
        if (!script_.pixels && !final)
            return s;
        s.dest = Pixels(std::as_const(dest_).pixels());
        s.buffer = Pixels(buffer_);
        return s;
    }

    std::vector<Seen> seen;
    long needlessCalls = 0;

private:
    std::uint64_t nextBudget()
    {
        const auto w = std::uint64_t(dest_.width());
        switch (script_.budget) {
        case Script::Budget::None:
            return 0;
        case Script::Budget::Tiny:
            return rng_() % 4;
        case Script::Budget::AboutARow:
            return w / 2 + rng_() % (3 * w + 3);
        case Script::Budget::Large:
            return rng_() % (std::uint64_t(dest_.height()) * w * 2 + 2);
        case Script::Budget::Unlimited:
            return UINT64_MAX;
        }
        return 0;
    }

    ColorValue& background_;
    ColorValue& edge_;
    PictureSurface& dest_;
    ConstPixelView buffer_;
    Script script_;
    std::vector<ColorValue> palette_;
    bool fast_;
    std::mt19937 rng_;
    std::uint64_t quietLeft_ = 0;
    std::string caption_;
    Rect refreshed_;
};

// A picture of a few colours, mostly the first (the background), in blobs and single pixels.
PictureSurface RandomPicture(
    std::mt19937& rng, int width, int height, const std::vector<ColorValue>& palette)
{
    PictureSurface pic(width, height, palette[0]);
    const int blobs = 1 + int(rng() % 4);
    for (int i = 0; i < blobs; ++i) {
        const int x0 = int(rng() % unsigned(width)), y0 = int(rng() % unsigned(height));
        const int w = 1 + int(rng() % 5), h = 1 + int(rng() % 5);
        const ColorValue c = palette[1 + rng() % (palette.size() - 1)];
        for (int y = y0; y < std::min(height, y0 + h); ++y)
            for (int x = x0; x < std::min(width, x0 + w); ++x)
                pic.setPixel(x, y, c);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rng() % 7 == 0)
                pic.setPixel(x, y, palette[rng() % palette.size()]);
    return pic;
}

constexpr Script::Changes kChanges[]
    = { Script::Changes::None, Script::Changes::Both, Script::Changes::EdgeOnly };

const char* ChangesName(Script::Changes changes)
{
    switch (changes) {
    case Script::Changes::None:
        return " without colour changes";
    case Script::Changes::Both:
        return " with colour changes";
    case Script::Changes::EdgeOnly:
        return " with edge colour changes";
    }
    return "";
}

// The passes in one call (also with PixelBuffer shared over the result's own pixels), or one by
// one.
enum class Calls { Together, TogetherShared, OneByOne };

// `bands`: the engine's sweep in these bands instead of the program's own (the passes all quiet
// in one call).
std::vector<Seen> Outline(const PictureSurface& src, const Script& script, bool corners, bool fast,
    Calls calls, const std::vector<ColorValue>& palette, ColorValue edge, long* needless,
    const SweepBands* bands = nullptr)
{
    ColorValue background = src.getPixel(0, 0);
    PictureSurface dest(src.width(), src.height());
    // Shared: PixelBuffer is a view of dest's own pixels, as in the desktop program.
    PixelGrid ownBuffer(src.size());
    const bool shared = fast && calls == Calls::TogetherShared;
    const PixelView buffer = shared ? dest.pixels() : ownBuffer.view();
    ScriptedHost host(background, edge, dest, buffer, script, palette, fast);
    const ColorSource colors(background, edge);
    auto passes = [&](auto horizontal, auto vertical, auto corner, auto all) {
        if (calls != Calls::OneByOne) {
            all(src, dest, buffer, colors, host, corners);
            return;
        }
        horizontal(src, dest, buffer, colors, host);
        host.seen.push_back(host.snapshot());
        vertical(dest, buffer, colors, host);
        host.seen.push_back(host.snapshot());
        if (corners)
            corner(src, dest, buffer, colors, host);
    };
    // One scratch for every run of the test, pictures of all sizes one after another.
    static OutlineScratch scratch;
    auto run = [bands](const PictureSurface& from, PictureSurface& to, PixelView pixelBuffer,
                   ColorSource c, PassHost& h, bool removeCorners) {
        if (bands)
            SingleSweep({ &from, to, pixelBuffer, c }, h, removeCorners, *bands);
        else
            RunOutlinePasses(from, to, pixelBuffer, c, h, removeCorners, &scratch);
    };
    if (fast)
        passes(HorizontalPass, VerticalPass, CornerPass, run);
    else
        passes(literal::HorizontalPass, literal::VerticalPass, literal::CornerPass,
            literal::RunOutlinePasses);
    host.seen.push_back(host.snapshot(true));
    *needless = host.needlessCalls;
    return std::move(host.seen);
}

// Compares a run of the engine with the plain passes, both all quiet, so that the engine goes in
// one sweep; the buffer both its own and shared over the result's pixels; and the sweep written
// over the source itself with the sweep beside it. `bands`: the sweep itself in these bands
// instead of the program's own through RunOutlinePasses and OutlinePictureInPlace.
void CompareOneSweep(const PictureSurface& src, const std::vector<ColorValue>& palette,
    ColorValue edge, const QByteArray& where, const SweepBands* bands = nullptr)
{
    for (const bool corners : { true, false })
        for (const Calls calls : { Calls::Together, Calls::TogetherShared }) {
            Script script { Script::Budget::Unlimited, Script::Changes::None, 1 };
            script.pixels = false;
            long needless = 0, unused = 0;
            const auto plain
                = Outline(src, script, corners, false, Calls::Together, palette, edge, &unused);
            const auto fast
                = Outline(src, script, corners, true, calls, palette, edge, &needless, bands);
            QCOMPARE(fast.size(), std::size_t(1));
            QCOMPARE(plain.size(), std::size_t(1));
            if (!(fast[0] == plain[0]))
                QFAIL((where + (corners ? ", corners removed" : ", corners kept")
                    + (calls == Calls::TogetherShared ? ", shared buffer" : "")
                    + Difference(plain[0], fast[0]))
                          .constData());
        }
    // And over the source's own pixels, as the command line runs it.
    for (const bool corners : { true, false }) {
        const PassSettings settings { palette[0], edge, corners };
        PictureSurface inPlace { PixelGrid(src.pixels()) };
        if (bands)
            SingleSweepInPlace(inPlace.pixels(), palette[0], edge, corners, *bands);
        else
            OutlinePictureInPlace(inPlace, settings);
        if (!(inPlace.takePixels() == OutlinePicture(src, settings)))
            QFAIL((where + (corners ? ", corners removed" : ", corners kept") + ", in place")
                      .constData());
    }
}

} // namespace

Q_DECLARE_METATYPE(Script::Budget)

class TestFastEngine : public QObject
{
    Q_OBJECT

private slots:
    void equalsThePlainPasses_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<Script::Budget>("budget");
        const QList<QSize> sizes = { { 1, 1 }, { 1, 9 }, { 9, 1 }, { 2, 2 }, { 3, 7 }, { 7, 5 },
            { 13, 9 }, { 16, 3 }, { 33, 17 }, { 41, 6 } };
        const QList<std::pair<const char*, Script::Budget>> budgets
            = { { "every point real", Script::Budget::None },
                  { "0-3 quiet points", Script::Budget::Tiny },
                  { "about a row quiet", Script::Budget::AboutARow },
                  { "long quiet stretches", Script::Budget::Large },
                  { "all quiet", Script::Budget::Unlimited } };
        for (const QSize& s : sizes)
            for (const auto& [name, budget] : budgets)
                QTest::addRow("%dx%d, %s", s.width(), s.height(), name)
                    << s.width() << s.height() << budget;
    }

    void equalsThePlainPasses()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(Script::Budget, budget);
        // Background, two shape colours, and the edge colour also used in the picture.
        const std::vector<ColorValue> palette = { 0x00FFFFFF, 0x00402010, 0x0000FF00, 0x000000FF };
        std::mt19937 rng(unsigned(width * 1000 + height));
        for (int round = 0; round < 12; ++round) {
            const PictureSurface src = RandomPicture(rng, width, height, palette);
            const ColorValue edge = round % 5 == 4 ? palette[0] : palette[3];
            for (const auto changes : kChanges)
                for (const bool corners : { true, false })
                    for (const Calls calls :
                        { Calls::Together, Calls::TogetherShared, Calls::OneByOne }) {
                        const Script script { budget, changes, unsigned(rng()) };
                        long needless = 0, unused = 0;
                        const auto plain
                            = Outline(src, script, corners, false, calls, palette, edge, &unused);
                        const auto fast
                            = Outline(src, script, corners, true, calls, palette, edge, &needless);
                        const QByteArray where = QByteArray("round ") + QByteArray::number(round)
                            + ChangesName(changes) + ", corners " + (corners ? "removed" : "kept")
                            + (calls == Calls::OneByOne ? ", pass by pass" : ", one call")
                            + (calls == Calls::TogetherShared ? ", shared buffer" : "");
                        QVERIFY2(needless == 0, where);
                        QCOMPARE(fast.size(), plain.size());
                        for (std::size_t i = 0; i < plain.size(); ++i)
                            if (!(fast[i] == plain[i]))
                                QFAIL(
                                    (where + ", real point " + QByteArray::number(qulonglong(i + 1))
                                        + " of " + QByteArray::number(qulonglong(plain.size()))
                                        + Difference(plain[i], fast[i]))
                                        .constData());
                    }
        }
    }

    // Pictures wide and tall enough for the vector code and long runs of whole rows and columns.
    void largePictures_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<Script::Budget>("budget");
        for (const QSize& s : { QSize(517, 301), QSize(64, 700) }) {
            QTest::addRow("%dx%d, all quiet", s.width(), s.height())
                << s.width() << s.height() << Script::Budget::Unlimited;
            QTest::addRow("%dx%d, long quiet stretches", s.width(), s.height())
                << s.width() << s.height() << Script::Budget::Large;
        }
    }

    void largePictures()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(Script::Budget, budget);
        const std::vector<ColorValue> palette = { 0x00FFFFFF, 0x00402010, 0x000000FF };
        std::mt19937 rng(unsigned(width + height));
        const PictureSurface src = RandomPicture(rng, width, height, palette);
        for (const auto changes : kChanges)
            for (const bool corners : { true, false }) {
                Script script { budget, changes, unsigned(rng()) };
                script.pixels = false;
                long needless = 0, unused = 0;
                const auto plain = Outline(
                    src, script, corners, false, Calls::Together, palette, palette[2], &unused);
                const auto fast = Outline(src, script, corners, true, Calls::TogetherShared,
                    palette, palette[2], &needless);
                QCOMPARE(needless, 0);
                QCOMPARE(fast.size(), plain.size());
                for (std::size_t i = 0; i < plain.size(); ++i)
                    if (!(fast[i] == plain[i]))
                        QFAIL(("real point " + QByteArray::number(qulonglong(i + 1))
                            + Difference(plain[i], fast[i]))
                                  .constData());
            }
    }

    // The one sweep in bands of rows on several threads, forced to split the smallest pictures:
    // one-row bands taken in turn by 1 to 16 threads, so that every row offset of these heights
    // meets a band edge, pictures as wide as the vector code needs and not.
    void bandsEqualThePlainPasses_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("stream");
        for (const bool stream : { false, true })
            for (const int width : { 1, 5, 37, 70 })
                for (const int threads : { 1, 2, 3, 4, 7, 16 })
                    QTest::addRow("%d wide, %d threads%s", width, threads,
                        stream ? ", written past the caches" : "")
                        << width << threads << stream;
    }

    void bandsEqualThePlainPasses()
    {
        QFETCH(int, width);
        QFETCH(int, threads);
        QFETCH(bool, stream);
        const SweepBands small { .minBandPixels = 1,
            .threads = unsigned(threads),
            .streamPixels = stream ? 0 : std::int64_t(1) << 40,
            .streamThreads = 1 };
        const std::vector<ColorValue> palette = { 0x00FFFFFF, 0x00402010, 0x000000FF };
        std::mt19937 rng(unsigned(width * 100 + threads));
        for (int height = 1; height <= 3 * threads + 5; ++height) {
            const PictureSurface src = RandomPicture(rng, width, height, palette);
            CompareOneSweep(src, palette, palette[2],
                QByteArray::number(width) + "x" + QByteArray::number(height), &small);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A picture large enough to split with the product's own bands (on a machine with more than
    // one core; written past the caches with 4 and more), and the same on 9 threads written past
    // the caches whatever the machine.
    void largePictureInBands()
    {
        const std::vector<ColorValue> palette = { 0x00FFFFFF, 0x00402010, 0x000000FF };
        std::mt19937 rng(7);
        const PictureSurface src = RandomPicture(rng, 2053, 4099, palette);
        CompareOneSweep(src, palette, palette[2], "default bands");
        const SweepBands many { .minBandPixels = 1, .threads = 9, .streamThreads = 1 };
        CompareOneSweep(src, palette, palette[2], "9 threads", &many);
    }

    // Sweeps side by side share the cores: together they start no more helper threads than the
    // process can run besides their own, and each has at least its calling thread.
    void sweepsShareTheCores()
    {
        const int usable = int(UsableThreads());
        {
            const SweepThreadsLease first(8000, 6000, {});
            const SweepThreadsLease second(8000, 6000, {});
            QCOMPARE(first.threads(), std::min(usable, SweepThreads(8000, 6000, {})));
            QVERIFY(second.threads() >= 1);
            QVERIFY(first.threads() + second.threads() <= std::max(usable + 1, 2));
        }
        // Both gone: the next one has them all again.
        const SweepThreadsLease again(8000, 6000, {});
        QCOMPARE(again.threads(), std::min(usable, SweepThreads(8000, 6000, {})));
    }

    // When the system will not start another thread, those running do the work: every row is
    // done exactly once, whichever start fails.
    void bandsWithoutThreads_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("started"); // threads that start before the first refusal
        for (int threads = 1; threads <= 5; ++threads)
            for (int started = 0; started < threads; ++started)
                QTest::addRow("%d threads, %d start", threads, started) << threads << started;
    }

    void bandsWithoutThreads()
    {
        QFETCH(int, threads);
        QFETCH(int, started);
        constexpr std::int32_t kRows = 83;
        std::vector<std::atomic<int>> done(kRows);
        std::mutex mutex;
        std::vector<std::thread::id> workers;
        int starts = 0, refused = 0;
        const ThreadStarter start = [&](std::function<void()> work) {
            if (starts == started) {
                ++refused;
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            ++starts;
            return std::jthread(std::move(work));
        };
        RunInBands(
            kRows, threads,
            [&](std::int32_t first, std::int32_t end) {
                for (std::int32_t y = first; y < end; ++y)
                    ++done[std::size_t(y)];
                const std::lock_guard lock(mutex);
                if (std::find(workers.begin(), workers.end(), std::this_thread::get_id())
                    == workers.end())
                    workers.push_back(std::this_thread::get_id());
            },
            start);
        for (std::int32_t y = 0; y < kRows; ++y)
            QVERIFY2(done[std::size_t(y)] == 1, QByteArray::number(y));
        QCOMPARE(starts, started);
        QCOMPARE(refused, threads > 1 && started < threads - 1 ? 1 : 0);
        QVERIFY(int(workers.size()) <= started + 1);
    }

    // The pool's threads serve run after run, and runs from several threads at once: every row of
    // each run is done exactly once, whichever starts of its threads fail, and the pool never has
    // more threads than it may (a thread for each helper of each run would be 60 a caller here).
    void poolServesManyRuns_data()
    {
        QTest::addColumn<int>("most"); // threads the pool may have
        QTest::addColumn<int>("started"); // threads that start before the first refusal; -1: all
        QTest::addColumn<int>("callers"); // threads calling run() at the same time
        QTest::addRow("one caller") << 3 << -1 << 1;
        QTest::addRow("four callers at once") << 3 << -1 << 4;
        QTest::addRow("no thread starts") << 3 << 0 << 2;
        QTest::addRow("one of three starts, four callers") << 3 << 1 << 4;
        QTest::addRow("no threads allowed") << 0 << -1 << 2;
    }

    void poolServesManyRuns()
    {
        QFETCH(int, most);
        QFETCH(int, started);
        QFETCH(int, callers);
        std::atomic<int> starts { 0 };
        std::atomic<int> refused { 0 };
        BandPool pool(most, [&](std::function<void()> work) {
            if (started >= 0 && starts >= started) {
                ++refused;
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            ++starts;
            return std::jthread(std::move(work));
        });
        constexpr int kRuns = 20;
        constexpr std::int32_t kRows = 97;
        std::atomic<int> wrongRuns { 0 };
        {
            std::vector<std::jthread> calling;
            calling.reserve(std::size_t(callers));
            for (int c = 0; c < callers; ++c)
                calling.emplace_back([&] {
                    for (int r = 0; r < kRuns; ++r) {
                        std::vector<std::atomic<int>> done(kRows);
                        pool.run(kRows, 4, [&](std::int32_t first, std::int32_t end) {
                            for (std::int32_t y = first; y < end; ++y)
                                ++done[std::size_t(y)];
                        });
                        if (std::any_of(
                                done.begin(), done.end(), [](const auto& n) { return n != 1; }))
                            ++wrongRuns;
                    }
                });
        }
        QCOMPARE(wrongRuns.load(), 0);
        QVERIFY2(starts <= most, QByteArray::number(starts.load()));
        QCOMPARE(pool.threads(), starts.load());
        if (started >= 0 && most > started)
            QVERIFY(refused > 0);
    }
};

QTEST_GUILESS_MAIN(TestFastEngine)
#include "tst_fastengine.moc"
