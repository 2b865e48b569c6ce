// SPDX-License-Identifier: MIT
// rakune-bench-batch: rakune-cli's batch runner over 1000 small sprites, on every core against one
// thread, in the same run. Prints the usual table (items per second = files per second), then
// "ratio batch_parallel_vs_single VALUE": parallel files per second over single-threaded ones
// (medians of the repetitions).

#include "bench/conditions.h"
#include "bench/medianreporter.h"
#include "cli/batchrun.h"
#include "cli/formatsloader.h"
#include "cli/qtpictureformats.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

constexpr int kSprites = 1000;

QString DataDir()
{
    const char* dir = std::getenv("RAKUNE_BENCH_DATA");
    return QString::fromLocal8Bit(dir && *dir ? dir : RAKUNE_BENCH_DATA) + QStringLiteral("/batch");
}

// 1000 sprites of 24 to 96 pixels a side: a few opaque blobs on transparency, as PNG. Made once
// and kept; the same seed gives the same files.
QString Sprites()
{
    QString folder = DataDir() + QStringLiteral("/sprites");
    QDir dir(folder);
    if (dir.exists() && dir.entryList(QDir::Files).size() == kSprites)
        return folder;
    dir.removeRecursively();
    QDir().mkpath(folder);
    QRandomGenerator random(2024);
    for (int i = 0; i < kSprites; ++i) {
        QImage sprite(
            24 + int(random.bounded(73)), 24 + int(random.bounded(73)), QImage::Format_ARGB32);
        sprite.fill(Qt::transparent);
        for (int blob = 0; blob < 4; ++blob) {
            const int cx = int(random.bounded(sprite.width()));
            const int cy = int(random.bounded(sprite.height()));
            const int r = 2 + int(random.bounded(8));
            const QRgb color = qRgba(
                int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)), 255);
            for (int y = std::max(0, cy - r); y < std::min(sprite.height(), cy + r); ++y)
                for (int x = std::max(0, cx - r); x < std::min(sprite.width(), cx + r); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                        sprite.setPixel(x, y, color);
        }
        sprite.save(dir.filePath(QStringLiteral("sprite%1.png").arg(i, 4, 10, QLatin1Char('0'))));
    }
    return folder;
}

void RunBatchOf(benchmark::State& state, int jobs)
{
    BatchRequest request;
    request.inputs = { Sprites() };
    request.recursive = true;
    request.outputFolder = DataDir() + QStringLiteral("/out-") + QString::number(jobs);
    QDir().mkpath(request.outputFolder);
    const std::vector<BatchItem> items = PlanBatch(request);
    const OutlineOptions options;
    for (auto _ : state) {
        const std::size_t failed = RunBatch(items, options, jobs, {}, {});
        if (failed != 0)
            state.SkipWithError("some sprites failed");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(items.size()));
    state.counters["jobs"] = jobs;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    UsePictureFormats(QtPictureFormats()); // in this process rather than from rakune-cli's module
    benchmark::Initialize(&argc, argv);
    const int cores = QThread::idealThreadCount();
    benchconditions::PrintConditions("rakune-bench-batch",
        std::to_string(kSprites) + " sprites of 24 to 96 pixels a side (PNG)",
        "batch/single: 1, batch/parallel: " + std::to_string(cores));
    for (const auto& [name, jobs] :
        { std::pair { "batch/single", 1 }, { "batch/parallel", cores } })
        benchmark::RegisterBenchmark(
            name, [jobs = jobs](benchmark::State& s) { RunBatchOf(s, jobs); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchconditions::PrintLoad("load_average_end");

    const auto single = reporter.medians.find("batch/single");
    const auto parallel = reporter.medians.find("batch/parallel");
    std::printf("\n");
    if (single != reporter.medians.end() && parallel != reporter.medians.end()
        && parallel->second > 0)
        std::printf("ratio batch_parallel_vs_single %.2f\n", single->second / parallel->second);
    benchmark::Shutdown();
    return 0;
}
