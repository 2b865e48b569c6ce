// SPDX-License-Identifier: MIT
// rakune-bench-desktop: the start command of the desktop program on a loaded picture, with its
// real captions, refreshes and event processing (run under QT_QPA_PLATFORM=offscreen), against
// the engine alone on the same picture, in the same run. After the usual table it prints
//   ratio desktop_run_vs_engine/SIZE/MODE       the click on cmdRakune over RunOutlinePasses with
//                                               a host that has no events (its bands on every
//                                               usable core), the two measured in turn in the
//                                               same iterations (medians)
//   ratio desktop_run_vs_engine_one_thread/SIZE/MODE
//                                               the same over the engine on one thread, as the
//                                               desktop run has only the UI thread
//   ratio longest_event_gap_ms/SIZE/MODE        the longest engine stretch without a real
//                                               processEvents() in any of the runs, in ms
//   ratio event_rounds_per_s/SIZE/MODE          real processEvents() calls per second of run
//   ratio event_share_of_run/SIZE/MODE          the part of the run spent inside them (0..1)
//   ratio longest_stall_ms/SIZE/MODE            the longest stretch in which the UI thread
//                                               handled no event in a click, in ms (a 1 ms timer
//                                               measures it: the gaps between its ticks)
//   ratio first_click_ms/SIZE                   the first click after the load, in ms: it sizes
//                                               the result window's picture and clears it on a
//                                               worker thread, processing events, before its
//                                               passes (corner removal on); left out of the
//                                               figures above; the median of the trials
//   ratio first_click_max_ms/SIZE               the slowest of those trials
//   ratio longest_stall_ms/SIZE/first_click     as above, in any of those first clicks
//   ratio longest_stall_ms/SIZE/load            in any click on cmdLoad that loads the picture,
//                                               into a fresh window or over the same picture
//   ratio longest_stall_ms/SIZE/save            in any click on cmdSave that writes the result
//                                               as a new file
//
// Each trial of the commands starts a fresh main window after a process that touches and frees
// about 1.5 GB (python3), which makes the system's fresh pages as slow as they get on some
// machines; RAKUNE_BENCH_CHURN=0 leaves the churn out. RAKUNE_BENCH_TRIALS=N gives N trials
// instead of 5 (bench/run --goals --quick takes 3).

#include "bench/benchpicture.h"
#include "bench/conditions.h"
#include "bench/medianreporter.h"
#include "core/outlinerequest.h"
#include "core/passes/outlinepasses.h"
#include "core/rowbands.h"
#include "core/usablethreads.h"
#include "ui/commondialog.h"
#include "ui/frmmain.h"
#include "ui/modrakune.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct BenchSize
{
    std::int32_t width, height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

const BenchSize kSizes[] = { { 1000, 1000 }, { 4000, 3000 }, { 8000, 6000 } };

QString DataDir()
{
    const char* dir = std::getenv("RAKUNE_BENCH_DATA");
    return QString::fromLocal8Bit(dir && *dir ? dir : RAKUNE_BENCH_DATA);
}

// The open dialog answers with the picture's file; nothing else is expected.
class OpenOnly final : public DialogBackend
{
public:
    QString path;
    bool fileDialog(const FileRequest&, FileAnswer& answer) override
    {
        answer.path = path;
        return true;
    }
    bool colorDialog(const ColorRequest&, ColorValue&) override { return false; }
    MessageAnswer messageBox(const MessageRequest& request) override
    {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(request.text));
        std::exit(1);
    }
};

// The longest stretch without an event round of the UI thread while it is watching: the gaps
// between the ticks of a 1 ms timer, and from the start to the first and from the last to the end.
class StallWatch
{
public:
    StallWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        timer_.start();
    }
    // In ms.
    double stop()
    {
        tick();
        timer_.stop();
        return longestNs_ * 1e-6;
    }

private:
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        longestNs_ = std::max(longestNs_, double(now - last_));
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double longestNs_ = 0;
};

bool ChurnWanted()
{
    const char* churn = std::getenv("RAKUNE_BENCH_CHURN");
    return !churn || std::string(churn) != "0";
}

// The trials of desktop_commands: RAKUNE_BENCH_TRIALS, else 5.
benchmark::IterationCount Trials()
{
    const char* trials = std::getenv("RAKUNE_BENCH_TRIALS");
    const int n = trials ? std::atoi(trials) : 0;
    return n > 0 ? n : 5;
}

// Touches and frees about 1.5 GB in a process of its own.
void Churn()
{
    if (!ChurnWanted())
        return;
    if (std::system("python3 -c \"x = bytearray(b'\\1') * 1500000000\"") != 0)
        std::fprintf(stderr, "the memory churn did not run\n");
}

// The figures of the load, first click and save commands of each size.
struct CommandFigures
{
    std::vector<double> firstClickMs;
    double firstClickStallMs = 0, loadStallMs = 0, saveStallMs = 0;
};
std::map<std::string, CommandFigures> commandFigures;

// The main window with the bench picture of `size` loaded through the load command, and clicked
// once, so that the result window has the picture's size.
struct Desktop
{
    WorkingState state;
    std::unique_ptr<FrmMain> frm;
    OpenOnly dialogs;

    explicit Desktop(const BenchSize& size)
    {
        const QString file
            = DataDir() + QStringLiteral("/desktop-v1-%1.bmp").arg(size.name().c_str());
        if (!QFile::exists(file)) {
            const PictureSurface pic = BenchPicture(size.width, size.height);
            QImage image(size.width, size.height, QImage::Format_RGB32);
            for (std::int32_t y = 0; y < size.height; ++y) {
                auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
                const ColorValue* in = pic.row(y);
                for (std::int32_t x = 0; x < size.width; ++x)
                    out[x] = qRgb(RedOf(in[x]), GreenOf(in[x]), BlueOf(in[x]));
            }
            if (!image.save(file + QStringLiteral(".part"), "BMP")
                || !QFile::rename(file + QStringLiteral(".part"), file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                std::exit(1);
            }
        }
        frm = modRakune::Main(state);
        frm->cmnDlg.setBackend(&dialogs);
        dialogs.path = file;
        CommandFigures& f = commandFigures[size.name()];
        StallWatch loadWatch;
        frm->cmdLoad->click();
        f.loadStallMs = std::max(f.loadStallMs, loadWatch.stop());
        QCoreApplication::processEvents();
        if (!frm->cmdRakune->isEnabled()) {
            std::fprintf(stderr, "the load command failed for %s\n", qPrintable(file));
            std::exit(1);
        }
        // The edge colour differs from the background, as after the user picked one.
        frm->state().EdgeColor = kBlack;
        frm->chkKadotori->setChecked(true);
        StallWatch runWatch;
        QElapsedTimer clock;
        clock.start();
        frm->cmdRakune->click();
        f.firstClickMs.push_back(double(clock.nsecsElapsed()) * 1e-6);
        f.firstClickStallMs = std::max(f.firstClickStallMs, runWatch.stop());
        QCoreApplication::processEvents();
    }

    // Saves the result as a new file and removes it again.
    void save(const BenchSize& size)
    {
        const QString file
            = DataDir() + QStringLiteral("/desktop-saved-%1.bmp").arg(size.name().c_str());
        QFile::remove(file);
        const QString picture = dialogs.path;
        dialogs.path = file;
        StallWatch watch;
        frm->cmdSave->click();
        CommandFigures& f = commandFigures[size.name()];
        f.saveStallMs = std::max(f.saveStallMs, watch.stop());
        dialogs.path = picture;
        if (QFileInfo(file).size() < qint64(size.width) * size.height * 3) {
            std::fprintf(stderr, "the save command failed for %s\n", qPrintable(file));
            std::exit(1);
        }
        QFile::remove(file);
        QCoreApplication::processEvents();
    }

    // Loads the picture again over the one on show (whose memory goes back meanwhile).
    void reload(const BenchSize& size) const
    {
        StallWatch watch;
        frm->cmdLoad->click();
        CommandFigures& f = commandFigures[size.name()];
        f.loadStallMs = std::max(f.loadStallMs, watch.stop());
        if (!frm->cmdRakune->isEnabled()) {
            std::fprintf(stderr, "the load command failed for %s\n", qPrintable(dialogs.path));
            std::exit(1);
        }
        QCoreApplication::processEvents();
    }
};

// One main window at a time, gone before the application.
std::unique_ptr<Desktop> desktop;
std::string loadedSize;

Desktop& DesktopFor(const BenchSize& size)
{
    if (loadedSize != size.name()) {
        desktop.reset();
        desktop = std::make_unique<Desktop>(size);
        loadedSize = size.name();
    }
    return *desktop;
}

// The engine alone on the picture the desktop has loaded.
struct Engine
{
    PictureSurface src, dest;
    PixelGrid buffer;
    ColorValue background, edge = kBlack;
    explicit Engine(const BenchSize& size)
        : src(BenchPicture(size.width, size.height))
        , dest(size.width, size.height)
        , buffer(Size { .width = size.width, .height = size.height })
        , background(OutlineRequest().PickBackground(src))
    { }
    void run(PassHost& host, bool corners)
    {
        RunOutlinePasses(src, dest, buffer, { background, edge }, host, corners);
    }
};

struct RunTotals
{
    double longestGapMs = 0, longestStallMs = 0, seconds = 0, inEvents = 0;
    std::vector<double> engineTimes, engineOneThreadTimes, desktopTimes; // each iteration's
    std::uint64_t rounds = 0;
};
std::map<std::string, RunTotals> totals;

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const auto middle = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    return *middle;
}

void Register(const std::string& name, const std::function<void(benchmark::State&)>& fn)
{
    benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& s) { fn(s); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(0.3)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

void RegisterAll()
{
    for (const BenchSize& size : kSizes) {
        // A fresh main window per trial, after the churn: load, the first click, save.
        benchmark::RegisterBenchmark(("desktop_commands/" + size.name()).c_str(),
            [size](benchmark::State& s) {
                for (auto _ : s) {
                    desktop.reset();
                    Churn();
                    desktop = std::make_unique<Desktop>(size);
                    s.SetIterationTime(commandFigures[size.name()].firstClickMs.back() * 1e-3);
                    desktop->save(size);
                    desktop->reload(size);
                }
                loadedSize = size.name();
            })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(Trials());
        for (const bool corners : { true, false }) {
            const std::string key = size.name() + "/" + (corners ? "corners" : "keep-corners");
            Register("desktop/" + key, [size, corners, key](benchmark::State& s) {
                Desktop& d = DesktopFor(size);
                // The engine alone runs before every click, so that a slow spell of the shared
                // machine weighs on both sides of the ratio alike.
                Engine alone(size);
                SilentHost silent;
                // Its first run pays for the first touch of fresh memory, which the desktop's
                // pictures have behind them.
                alone.run(silent, corners);
                d.frm->chkKadotori->setChecked(corners);
                EventFigures figures;
                EventBudget budget; // the program's own interval
                budget.figures = &figures;
                d.frm->setEventBudget(budget);
                RunTotals& t = totals[key];
                for (auto _ : s) {
                    QElapsedTimer clock;
                    clock.start();
                    alone.run(silent, corners);
                    t.engineTimes.push_back(double(clock.nsecsElapsed()) * 1e-9);
                    {
                        // The desktop run has the UI thread alone: so has the engine here, its
                        // bands' helpers all taken by this lease.
                        const BandThreadsLease everyHelper { int(UsableThreads()) };
                        clock.restart();
                        alone.run(silent, corners);
                        t.engineOneThreadTimes.push_back(double(clock.nsecsElapsed()) * 1e-9);
                    }
                    figures = {};
                    StallWatch watch;
                    clock.restart();
                    d.frm->cmdRakune->click();
                    const double seconds = double(clock.nsecsElapsed()) * 1e-9;
                    t.longestStallMs = std::max(t.longestStallMs, watch.stop());
                    s.SetIterationTime(seconds);
                    if (!d.frm->cmdSave->isEnabled())
                        s.SkipWithError("the run did not complete");
                    // The last refresh is painted by the event loop after the run.
                    QCoreApplication::processEvents();
                    t.longestGapMs
                        = std::max(t.longestGapMs, double(figures.longestGap.count()) * 1e-6);
                    t.seconds += seconds;
                    t.desktopTimes.push_back(seconds);
                    t.inEvents += double(figures.inEvents.count()) * 1e-9;
                    t.rounds += figures.rounds;
                }
            });
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    modRakune::PrepareApplication();
    QApplication app(argc, argv);
    QDir().mkpath(DataDir());
    benchmark::Initialize(&argc, argv);
    std::string sizes;
    for (const BenchSize& size : kSizes) {
        if (!sizes.empty())
            sizes += ' ';
        sizes += size.name();
    }
    benchconditions::PrintConditions("rakune-bench-desktop", sizes,
        "desktop run: the UI thread, engine: bands on up to " + std::to_string(UsableThreads()));
    std::printf("condition churn %s\n",
        ChurnWanted() ? "before each fresh main window of desktop_commands"
                      : "none (RAKUNE_BENCH_CHURN=0)");
    RegisterAll();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchconditions::PrintLoad("load_average_end");
    desktop.reset();

    std::printf("\n");
    for (const BenchSize& size : kSizes)
        for (const char* mode : { "corners", "keep-corners" }) {
            const std::string key = size.name() + "/" + mode;
            const auto t = totals.find(key);
            if (t == totals.end() || t->second.seconds <= 0)
                continue;
            const double engine = Median(t->second.engineTimes);
            if (engine > 0)
                std::printf("ratio desktop_run_vs_engine/%s %.2f\n", key.c_str(),
                    Median(t->second.desktopTimes) / engine);
            const double oneThread = Median(t->second.engineOneThreadTimes);
            if (oneThread > 0)
                std::printf("ratio desktop_run_vs_engine_one_thread/%s %.2f\n", key.c_str(),
                    Median(t->second.desktopTimes) / oneThread);
            std::printf(
                "ratio longest_event_gap_ms/%s %.1f\n", key.c_str(), t->second.longestGapMs);
            std::printf("ratio longest_stall_ms/%s %.1f\n", key.c_str(), t->second.longestStallMs);
            std::printf("ratio event_rounds_per_s/%s %.0f\n", key.c_str(),
                double(t->second.rounds) / t->second.seconds);
            std::printf("ratio event_share_of_run/%s %.3f\n", key.c_str(),
                t->second.inEvents / t->second.seconds);
        }
    for (const BenchSize& size : kSizes) {
        const auto f = commandFigures.find(size.name());
        if (f == commandFigures.end() || f->second.firstClickMs.empty())
            continue;
        const char* name = f->first.c_str();
        const std::vector<double>& first = f->second.firstClickMs;
        std::printf("ratio first_click_ms/%s %.0f\n", name, Median(first));
        std::printf("ratio first_click_max_ms/%s %.0f\n", name,
            *std::max_element(first.begin(), first.end()));
        std::printf(
            "ratio longest_stall_ms/%s/first_click %.1f\n", name, f->second.firstClickStallMs);
        std::printf("ratio longest_stall_ms/%s/load %.1f\n", name, f->second.loadStallMs);
        if (f->second.saveStallMs > 0)
            std::printf("ratio longest_stall_ms/%s/save %.1f\n", name, f->second.saveStallMs);
    }
    benchmark::Shutdown();
    return 0;
}
