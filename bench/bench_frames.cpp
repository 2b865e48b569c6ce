// SPDX-License-Identifier: MIT
// rakune-bench-frames: rakune-cli --frames on a 200-frame 512 × 512 GIF, into an animated GIF and
// into numbered PNG frames, against the same 200 frames outlined one by one as PNG files (one job
// each way), in the same run. Prints the usual table, then
//   ratio frames_gif_vs_single_png VALUE      the GIF run's time over the PNG files'
//   ratio frames_pngdir_vs_single_png VALUE   numbered PNG frames' time over the PNG files'
//   ratio frames_peak_memory_in_frames VALUE  rakune-cli --frames into a GIF: peak resident memory
//                                             above `rakune-cli --version`, in frames of
//                                             512 × 512 × 4 bytes
// (medians of the repetitions).

#include "bench/conditions.h"
#include "bench/medianreporter.h"
#include "cli/batchrun.h"
#include "cli/formatsloader.h"
#include "cli/qtpictureformats.h"
#include "decode/gifframes.h"
#include "export/gifwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFrames = 200;
constexpr int kSide = 512;

QString DataDir()
{
    const char* dir = std::getenv("RAKUNE_BENCH_DATA");
    return QString::fromLocal8Bit(dir && *dir ? dir : RAKUNE_BENCH_DATA)
        + QStringLiteral("/frames");
}

// Frame k of the walk: discs and rectangles in eight colours moving over white, and a band of
// dots in sixteen more; the same every time.
std::vector<std::uint32_t> WalkFrame(int k)
{
    std::vector<std::uint32_t> pixels(std::size_t(kSide) * kSide, 0xFFFFFFFFu);
    QRandomGenerator random(7);
    for (int shape = 0; shape < 24; ++shape) {
        const int cx = int(random.bounded(kSide)), cy = int(random.bounded(kSide));
        const int r = 6 + int(random.bounded(30));
        const std::uint32_t color = 0xFF000000u | std::uint32_t(random.bounded(0x1000000));
        const int dx = int(random.bounded(5)) - 2, dy = int(random.bounded(5)) - 2;
        const int x0 = (cx + dx * k) & (kSide - 1), y0 = (cy + dy * k) & (kSide - 1);
        for (int y = std::max(0, y0 - r); y < std::min(kSide, y0 + r); ++y)
            for (int x = std::max(0, x0 - r); x < std::min(kSide, x0 + r); ++x)
                if (shape % 2 == 0 || (x - x0) * (x - x0) + (y - y0) * (y - y0) <= r * r)
                    pixels[std::size_t(y) * kSide + std::size_t(x)] = color;
    }
    QRandomGenerator dots(100 + std::uint32_t(k));
    for (int y = 400; y < 440; ++y)
        for (int x = 0; x < kSide; x += 2)
            if (dots.bounded(4) == 0)
                pixels[std::size_t(y) * kSide + std::size_t(x)]
                    = 0xFF000000u | (0x101010u * std::uint32_t(dots.bounded(16)));
    return pixels;
}

// walk.gif and the same frames as png/frame-NNNN.png, made once and kept.
QString Inputs()
{
    const QDir dir(DataDir());
    if (QFile::exists(dir.filePath(QStringLiteral("walk.gif")))
        && QDir(dir.filePath(QStringLiteral("png"))).entryList(QDir::Files).size() == kFrames)
        return dir.path();
    QDir().mkpath(dir.filePath(QStringLiteral("png")));
    OutputFile out(QFile::encodeName(dir.filePath(QStringLiteral("walk.gif"))).toStdString());
    {
        GifWriter gif(out, kSide, kSide, {}, 0);
        for (int k = 0; k < kFrames; ++k) {
            const std::vector<std::uint32_t> frame = WalkFrame(k);
            gif.addFrame(frame.data(), 4);
            QImage image(
                reinterpret_cast<const uchar*>(frame.data()), kSide, kSide, QImage::Format_RGB32);
            image.save(
                dir.filePath(QStringLiteral("png/frame-%1.png").arg(k, 4, 10, QLatin1Char('0'))));
        }
        gif.finish();
    }
    out.commit();
    return dir.path();
}

void Run(
    benchmark::State& state, const std::vector<BatchItem>& items, const OutlineOptions& options)
{
    for (auto _ : state) {
        if (RunBatch(items, options, 1, {}, {}) != 0)
            state.SkipWithError("some input failed");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kFrames);
}

// The peak resident memory of `arguments` run as rakune-cli, in KiB (0: it failed).
long PeakKib(const std::vector<std::string>& arguments)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        std::string program = RAKUNE_CLI;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage = {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0)
        return 0;
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    UsePictureFormats(QtPictureFormats());
    benchmark::Initialize(&argc, argv);
    benchconditions::PrintConditions("rakune-bench-frames",
        std::to_string(kFrames) + " frames of " + std::to_string(kSide) + " x "
            + std::to_string(kSide) + " (GIF; the same as PNG files)",
        "1 job");
    const QDir dir(Inputs());
    const QString gif = dir.filePath(QStringLiteral("walk.gif"));
    QDir().mkpath(dir.filePath(QStringLiteral("out-png")));
    QDir().mkpath(dir.filePath(QStringLiteral("out-frames")));

    OutlineOptions frames;
    frames.frames.all = true;
    frames.format = OutputFormat { QByteArrayLiteral("gif") };
    const std::vector<BatchItem> toGif
        = { { gif, dir.filePath(QStringLiteral("walk-outline.gif")), {}, false } };
    OutlineOptions intoFolder = frames;
    intoFolder.frames.intoFolder = true;
    intoFolder.format = OutputFormat::Png;
    const std::vector<BatchItem> toFolder
        = { { gif, dir.filePath(QStringLiteral("out-frames/walk-outline.png")), {}, false } };
    BatchRequest singles;
    singles.inputs = { dir.filePath(QStringLiteral("png")) };
    singles.recursive = true;
    singles.outputFolder = dir.filePath(QStringLiteral("out-png"));
    singles.extension = QStringLiteral("png");
    const std::vector<BatchItem> pngs = PlanBatch(singles);
    OutlineOptions png;
    png.format = OutputFormat::Png;

    auto add = [](const char* name, auto run) {
        benchmark::RegisterBenchmark(name, run)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    };
    add("frames/gif", [&](benchmark::State& s) { Run(s, toGif, frames); });
    add("frames/pngdir", [&](benchmark::State& s) { Run(s, toFolder, intoFolder); });
    add("single/png", [&](benchmark::State& s) { Run(s, pngs, png); });
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchconditions::PrintLoad("load_average_end");

    std::printf("\n");
    const auto single = reporter.medians.find("single/png");
    for (const auto& [name, ratio] : { std::pair { "frames/gif", "frames_gif_vs_single_png" },
             { "frames/pngdir", "frames_pngdir_vs_single_png" } }) {
        const auto measured = reporter.medians.find(name);
        if (single != reporter.medians.end() && measured != reporter.medians.end()
            && single->second > 0)
            std::printf("ratio %s %.2f\n", ratio, measured->second / single->second);
    }
    const long idle = PeakKib({ "--version" });
    const long peak = PeakKib({ "--frames", "-q", "-o",
        QFile::encodeName(dir.filePath(QStringLiteral("peak.gif"))).toStdString(),
        QFile::encodeName(gif).toStdString() });
    if (idle > 0 && peak > 0)
        std::printf("ratio frames_peak_memory_in_frames %.2f\n",
            double(peak - idle) * 1024 / (double(kSide) * kSide * 4));
    benchmark::Shutdown();
    return 0;
}
