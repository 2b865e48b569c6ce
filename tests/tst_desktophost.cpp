// SPDX-License-Identifier: MIT
// DesktopHost, the scheduler that keeps the desktop responsive while the passes run: how long the
// passes work between two real event rounds, when a click queued during a run is handled, and how
// closing the program stops a run. The host runs under the program's own budget on a fake clock
// that a scripted run of passes moves as it works, so every figure is exact and the same on any
// machine.

#include "ui/desktophost.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One pass of a scripted run: `points` event-processing points, each standing for
// `pixelsPerPoint` pixels of work at `nsPerPixel` nanoseconds a pixel.
struct PassWork
{
    OutlinePass pass;
    std::uint64_t points;
    std::uint64_t pixelsPerPoint;
    double nsPerPixel;
};

// The passes of a width × height picture with corner removal: a point per pixel and one per row
// or column in the line passes, one per column in the corner pass. The speeds are those of the
// engine on a large picture (the passes differ several times over), times `slower`.
std::vector<PassWork> PictureRun(std::uint64_t width, std::uint64_t height, double slower = 1)
{
    return { { OutlinePass::Horizontal, height * (width + 1), 1, 0.5 * slower },
        { OutlinePass::Vertical, width * (height + 1), 1, 0.35 * slower },
        { OutlinePass::Corner, width, height, 0.15 * slower } };
}

struct Round
{
    std::uint64_t point; // the point at which the round ran (1 = after the first point's work)
    double gapNs; // engine work since the last round or the start of the run
};

// A run of passes that talks to its host as the outline passes do: one ask for all the points of
// the run first (priced as the first pass), then one pass after the other, each told with
// beginPass(); takeQuietPoints() for the points left in the pass whenever no grant is left, and
// processEvents() at every point not granted. Each point's work moves the clock.
//
// noteRound() belongs in the host's `abandoned` callback, which the host calls after each real
// round: it records the round and the engine work before it. at(point, f) runs f once the run
// has done the work of `point` points, as a user clicking at that moment would.
class ScriptedRun
{
public:
    explicit ScriptedRun(std::vector<PassWork> passes)
        : passes_(std::move(passes))
    { }

    HostClock clock()
    {
        return [this] { return std::chrono::nanoseconds(std::int64_t(std::floor(nowNs))); };
    }
    void at(std::uint64_t point, std::function<void()> f) { hooks_[point] = std::move(f); }
    void noteRound()
    {
        rounds.push_back({ pointsDone, workSinceRound });
        workSinceRound = 0;
    }

    std::uint64_t totalPoints() const
    {
        std::uint64_t total = 0;
        for (const PassWork& p : passes_)
            total += p.points;
        return total;
    }

    // Throws what the host's processEvents() throws.
    void run(PassHost& host)
    {
        const std::uint64_t total = totalPoints();
        OutlinePass told = passes_.front().pass;
        host.beginPass(told, passes_.front().pixelsPerPoint);
        std::uint64_t granted = std::min(host.takeQuietPoints(total), total);
        const bool sweep = granted == total;
        swept = sweep;
        for (const PassWork& pass : passes_) {
            if (!sweep && pass.pass != told) {
                told = pass.pass;
                host.beginPass(pass.pass, pass.pixelsPerPoint);
            }
            std::uint64_t left = pass.points;
            while (left > 0) {
                if (granted == 0)
                    granted = std::min(host.takeQuietPoints(left), left);
                if (granted > 0) {
                    const std::uint64_t n = std::min(granted, left);
                    work(pass, n);
                    granted -= n;
                    left -= n;
                } else {
                    work(pass, 1);
                    --left;
                    host.processEvents();
                }
            }
        }
        lastGapNs = workSinceRound;
    }

    double nowNs = 0; // the host's clock: engine work plus what handlers add inside rounds
    std::uint64_t pointsDone = 0;
    double workSinceRound = 0;
    std::vector<Round> rounds;
    double lastGapNs = -1; // engine work after the last round, once the run has ended
    bool swept = false; // the first ask was granted the whole run

private:
    void work(const PassWork& pass, std::uint64_t points)
    {
        const double perPoint = double(pass.pixelsPerPoint) * pass.nsPerPixel;
        while (points > 0) {
            const auto hook = hooks_.upper_bound(pointsDone);
            const std::uint64_t n = hook == hooks_.end()
                ? points
                : std::min(points, std::uint64_t(hook->first - pointsDone));
            pointsDone += n;
            nowNs += double(n) * perPoint;
            workSinceRound += double(n) * perPoint;
            points -= n;
            if (hook != hooks_.end() && hook->first == pointsDone) {
                auto f = std::move(hook->second);
                hooks_.erase(hook);
                f();
            }
        }
    }

    std::vector<PassWork> passes_;
    std::map<std::uint64_t, std::function<void()>> hooks_;
};

// The speeds a host learns from running `passes`: what a test injects, so that a run starts as one
// after the same work would.
PassSpeeds SpeedsOf(const std::vector<PassWork>& passes)
{
    PassSpeeds speeds;
    for (const PassWork& p : passes)
        speeds.pixelsPerNs[std::size_t(p.pass)] = 1 / p.nsPerPixel;
    return speeds;
}

double Ns(std::chrono::nanoseconds d) { return double(d.count()); }

// The longest stretch of work the host may let pass without a round: the interval, plus the work
// of the point at which it stops granting (that point's work is done before its round), plus a
// hair for the whole nanoseconds of the clock the host measures the speed with.
double Bound(std::chrono::microseconds interval, const std::vector<PassWork>& passes)
{
    double point = 0;
    for (const PassWork& p : passes)
        point = std::max(point, double(p.pixelsPerPoint) * p.nsPerPixel);
    return Ns(interval) * 1.0001 + point;
}

// The first round at or after `point`, or nullptr.
const Round* FirstRoundFrom(const ScriptedRun& run, std::uint64_t point)
{
    for (const Round& r : run.rounds)
        if (r.point >= point)
            return &r;
    return nullptr;
}

// The point `fraction` of the way through the pass `index` of a run.
std::uint64_t PointIn(const std::vector<PassWork>& passes, std::size_t index, double fraction)
{
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < index; ++i)
        before += passes[i].points;
    return before
        + std::max<std::uint64_t>(1, std::uint64_t(fraction * double(passes[index].points)));
}

} // namespace

class TestDesktopHost : public QObject
{
    Q_OBJECT

    QWidget window; // the result window whose caption the host sets

private slots:
    void initTestCase() { window.show(); }

    void grantsFitTheInterval_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("slower"); // the run's time a pixel over the last run's
        QTest::addColumn<int>("intervalUs"); // 0: the program's own budget

        QTest::addRow("8000 x 6000") << 8000 << 6000 << 1.0 << 0;
        QTest::addRow("4000 x 3000") << 4000 << 3000 << 1.0 << 0;
        QTest::addRow("three times slower than the last run") << 4000 << 3000 << 3.0 << 0;
        QTest::addRow("three times faster than the last run") << 8000 << 6000 << 1 / 3.0 << 0;
        QTest::addRow("tall picture: a corner column is 60000 pixels") << 600 << 60000 << 1.0 << 0;
        QTest::addRow("1 ms interval") << 4000 << 3000 << 1.0 << 1000;
        QTest::addRow("16 ms interval") << 8000 << 6000 << 1.0 << 16000;
    }

    // No stretch of engine work between two real rounds (or before the first or after the last)
    // is longer than the interval, and none but the last is much shorter: events run about once
    // an interval. The host's own figures say the same.
    void grantsFitTheInterval()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, slower);
        QFETCH(int, intervalUs);
        EventFigures figures;
        EventBudget budget;
        if (intervalUs > 0)
            budget.interval = std::chrono::microseconds(intervalUs);
        PassSpeeds learned = SpeedsOf(PictureRun(std::uint64_t(width), std::uint64_t(height)));
        budget.figures = &figures;
        const auto passes = PictureRun(std::uint64_t(width), std::uint64_t(height), slower);
        const double interval = Ns(budget.interval), bound = Bound(budget.interval, passes);

        ScriptedRun run(passes);
        {
            DesktopHost host(
                window, [&] { return run.noteRound(), false; }, learned, budget, run.clock());
            run.run(host);
        }

        QVERIFY2(run.nowNs > 2 * interval, "the run should span several intervals");
        QVERIFY2(!run.rounds.empty(), "no event round in a run of several intervals");
        double longest = run.lastGapNs;
        for (const Round& r : run.rounds) {
            QVERIFY2(r.gapNs <= bound,
                qPrintable(QStringLiteral("%1 µs of work before the round at point %2 of %3")
                               .arg(r.gapNs / 1000)
                               .arg(r.point)
                               .arg(run.totalPoints())));
            QVERIFY2(r.gapNs >= interval / 2,
                qPrintable(QStringLiteral("a round after only %1 µs of work at point %2")
                               .arg(r.gapNs / 1000)
                               .arg(r.point)));
            longest = std::max(longest, r.gapNs);
        }
        QVERIFY(run.lastGapNs <= bound);
        QCOMPARE(figures.rounds, run.rounds.size());
        QVERIFY(std::abs(Ns(figures.longestGap) - longest) < 1000);
    }

    // A run leaves the speeds it measured in the host's PassSpeeds, and the next run starts from
    // them: a picture that the slow first guess works through in grants, the measured speed says
    // is done within one interval, and the second run does it in one sweep without a round.
    void nextRunStartsFromTheLastSpeed()
    {
        const auto passes = PictureRun(2000, 2000);
        PassSpeeds learned;
        ScriptedRun first(passes);
        {
            DesktopHost host(
                window, [&] { return first.noteRound(), false; }, learned, {}, first.clock());
            first.run(host);
        }
        QVERIFY2(!first.swept, "the first guess should be on the slow side");
        const PassSpeeds measured = SpeedsOf(passes);
        for (std::size_t i = 0; i < measured.pixelsPerNs.size(); ++i)
            QVERIFY2(std::abs(learned.pixelsPerNs[i] / measured.pixelsPerNs[i] - 1) < 0.01,
                qPrintable(QStringLiteral("pass %1: %2 pixels a ns learned, %3 run")
                               .arg(i)
                               .arg(learned.pixelsPerNs[i])
                               .arg(measured.pixelsPerNs[i])));

        ScriptedRun run(passes);
        {
            DesktopHost host(
                window, [&] { return run.noteRound(), false; }, learned, {}, run.clock());
            run.run(host);
        }
        QVERIFY(run.swept);
        QVERIFY(run.nowNs < Ns(EventBudget {}.interval));
        QCOMPARE(run.rounds.size(), 0u);
    }

    // Passes that never ask for quiet points (each pass called on its own by a host that grants
    // none): the host looks at the clock every checkEvery points, so a stretch ends at most that
    // many points after the interval.
    void pointsNeverGranted()
    {
        EventBudget budget;
        budget.interval = 200us;
        budget.checkEvery = 64;
        constexpr std::int64_t kPointNs = 500;
        int rounds = 0;
        std::int64_t now = 0, sinceRound = 0, longest = 0;
        PassSpeeds learned;
        DesktopHost host(
            window, [&] { return ++rounds, false; }, learned, budget,
            [&] { return std::chrono::nanoseconds(now); });
        host.beginPass(OutlinePass::Horizontal, 1);
        for (int i = 0; i < 20000; ++i) { // 10 ms of work
            now += kPointNs;
            sinceRound += kPointNs;
            const int before = rounds;
            host.processEvents();
            if (rounds != before) {
                longest = std::max(longest, sinceRound);
                sinceRound = 0;
            }
        }
        QVERIFY(rounds >= 40);
        QVERIFY(longest >= std::chrono::nanoseconds(budget.interval).count());
        QVERIFY(longest
            <= std::chrono::nanoseconds(budget.interval).count() + budget.checkEvery * kPointNs);
    }

    void queuedClickLands_data()
    {
        // Where the click is queued: a pass (0 horizontal, 1 vertical, 2 corner) and how far into
        // it; how long the colour dialog it opens stays open.
        QTest::addColumn<int>("pass");
        QTest::addColumn<double>("at");
        QTest::addColumn<int>("dialogMs");

        QTest::addRow("before the first round") << 0 << 0.0 << 0;
        QTest::addRow("in the horizontal pass") << 0 << 0.4 << 0;
        QTest::addRow("in the vertical pass") << 1 << 0.5 << 0;
        QTest::addRow("in the corner pass") << 2 << 0.5 << 0;
        QTest::addRow("with a colour dialog open for 3 s") << 0 << 0.6 << 3000;
    }

    // A colour click queued while the passes work is handled at the next real round, within an
    // interval of work, so the passes use the new colour from there on. The time a colour dialog
    // stays open is neither engine work nor a gap: the stretch after it is a full one.
    void queuedClickLands()
    {
        QFETCH(int, pass);
        QFETCH(double, at);
        QFETCH(int, dialogMs);
        const auto passes = PictureRun(8000, 6000);
        PassSpeeds learned = SpeedsOf(passes);
        EventFigures figures;
        EventBudget budget;
        budget.figures = &figures;
        const double interval = Ns(budget.interval), bound = Bound(budget.interval, passes);

        ScriptedRun run(passes);
        const std::uint64_t clickAt = PointIn(passes, std::size_t(pass), at);
        QPushButton cmdBCChange;
        int colour = 0;
        std::uint64_t handledAt = 0;
        double workAtClick = 0;
        QObject::connect(&cmdBCChange, &QPushButton::clicked, [&] {
            colour = 1;
            handledAt = run.pointsDone;
            run.nowNs += dialogMs * 1e6;
        });
        run.at(clickAt, [&] {
            workAtClick = run.workSinceRound;
            QMetaObject::invokeMethod(&cmdBCChange, &QPushButton::click, Qt::QueuedConnection);
        });
        {
            DesktopHost host(
                window, [&] { return run.noteRound(), false; }, learned, budget, run.clock());
            run.run(host);
        }

        QVERIFY2(colour == 1, "the click queued during the run was not handled before it ended");
        const Round* landed = FirstRoundFrom(run, clickAt);
        QVERIFY2(landed, "the click was not handled during the run");
        QCOMPARE(handledAt, landed->point);
        QVERIFY(landed->gapNs - workAtClick <= bound);
        for (const Round& r : run.rounds)
            QVERIFY(r.gapNs <= bound);
        QVERIFY(Ns(figures.longestGap) <= bound);
        QVERIFY(Ns(figures.inEvents) >= dialogMs * 1e6);
        // The stretch after the dialog is as long as any other.
        const auto next = std::find_if(run.rounds.begin(), run.rounds.end(),
            [&](const Round& r) { return r.point > landed->point; });
        if (next != run.rounds.end())
            QVERIFY(next->gapNs >= interval / 2);
    }

    void closeStopsTheRun_data()
    {
        QTest::addColumn<int>("pass");
        QTest::addColumn<double>("at");
        QTest::addColumn<bool>("fromDialog");

        QTest::addRow("in the horizontal pass") << 0 << 0.2 << false;
        QTest::addRow("in the vertical pass") << 1 << 0.3 << false;
        QTest::addRow("in the corner pass") << 2 << 0.5 << false;
        QTest::addRow("from a colour dialog opened during the run") << 1 << 0.7 << true;
    }

    // Closing the main window while the passes work stops the run at the next real round: the
    // host throws RunAbandoned there and the passes do no more work. Its figures are still
    // reported.
    void closeStopsTheRun()
    {
        QFETCH(int, pass);
        QFETCH(double, at);
        QFETCH(bool, fromDialog);
        const auto passes = PictureRun(8000, 6000);
        PassSpeeds learned = SpeedsOf(passes);
        EventFigures figures;
        EventBudget budget;
        budget.figures = &figures;
        const double bound = Bound(budget.interval, passes);

        QWidget frmMain;
        frmMain.show();
        QPushButton cmdBCChange;
        ScriptedRun run(passes);
        const std::uint64_t closeAt = PointIn(passes, std::size_t(pass), at);
        double workAtClose = 0;
        QObject::connect(&cmdBCChange, &QPushButton::clicked, [&] {
            run.nowNs += 1e9; // the colour dialog is open for a second, then the window closes
            frmMain.close();
        });
        run.at(closeAt, [&] {
            workAtClose = run.workSinceRound;
            if (fromDialog)
                QMetaObject::invokeMethod(&cmdBCChange, &QPushButton::click, Qt::QueuedConnection);
            else
                QMetaObject::invokeMethod(&frmMain, &QWidget::close, Qt::QueuedConnection);
        });
        {
            DesktopHost host(
                window, [&] { return run.noteRound(), !frmMain.isVisible(); }, learned, budget,
                run.clock());
            QVERIFY_THROWS_EXCEPTION(RunAbandoned, run.run(host));
        }

        QVERIFY(!frmMain.isVisible());
        QVERIFY(!run.rounds.empty());
        const Round& last = run.rounds.back();
        QCOMPARE(FirstRoundFrom(run, closeAt), &last);
        QCOMPARE(run.pointsDone, last.point);
        QVERIFY(run.pointsDone < run.totalPoints());
        QVERIFY(last.gapNs - workAtClose <= bound);
        QCOMPARE(figures.rounds, run.rounds.size());
    }
};

QTEST_MAIN(TestDesktopHost)
#include "tst_desktophost.moc"
