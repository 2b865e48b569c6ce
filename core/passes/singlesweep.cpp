// SPDX-License-Identifier: MIT
#include "core/kernels/rowkernels.h"
#include "core/passes/drivers.h"
#include "core/passes/progress.h"
#include "core/passes/sweepbands.h"

#include <algorithm>
#include <mutex>
#include <vector>

// With every point quiet the colours cannot change during the call, and then the passes' net
// effect is a rule on the source alone (see RowKernels::singleSweepRow): one pass over the rows
// gives the result of all three. The captions are the last ones each pass would have set.
//
// Since each result row depends on the source alone, a large picture is swept in bands of rows on
// several threads (sweepbands.h): a band reads the source rows it needs and writes only its own
// rows of picDest and PixelBuffer. When PixelBuffer views picDest's pixels, a row of both is the
// same memory and is written by the one band that owns it, as on one thread. The colours are read
// once, before any band starts. A picture much larger than the caches, swept on enough cores, is
// written past them.
void SingleSweep(
    const PassPictures& run, PassHost& host, bool removeCorners, const SweepBands& bands)
{
    const PictureSurface& picSrc = *run.picSrc;
    PictureSurface& picDest = run.picDest;
    const std::int32_t width = picDest.width();
    const std::int32_t height = picDest.height();
    const RowKernels& kernels = MachineKernels();
    const ColorValue b = run.colors.background(), e = run.colors.edge();
    // A background row stands in outside the picture.
    const std::vector<ColorValue> outside(std::size_t(width), b);
    const PixelView buffer = run.pixelBuffer;
    const SweepThreadsLease lease(width, height, bands);
    const int threads = lease.threads();
    const bool stream = SweepStreams(width, height, threads, bands);
    auto sweep = [&](std::int32_t first, std::int32_t end) {
        for (std::int32_t y = first; y < end; ++y) {
            const ColorValue* above = y > 0 ? picSrc.row(y - 1) : outside.data();
            const ColorValue* below = y + 1 < height ? picSrc.row(y + 1) : outside.data();
            kernels.singleSweepRow(above, picSrc.row(y), below, picDest.row(y), buffer.row(y),
                width, b, e, removeCorners, stream);
        }
    };
    RunInBands(height, threads, sweep);
    host.setCaption(ProgressText(kOutlinePrefix, HorizontalProgress(height - 1, height)));
    host.setCaption(ProgressText(kOutlinePrefix, VerticalProgress(width - 1, width)));
    if (removeCorners)
        host.setCaption(ProgressText(kCornerPrefix, CornerProgress(width - 1, width)));
    picDest.markChanged({ 0, 0, width, height });
    picDest.refresh();
}

// The same sweep over the source's own pixels, which become the result. A result row depends on
// the source rows above, at and below it, so each band keeps copies of the rows it still needs
// after writing over them: the row it has just written (the next row's above) and the one it is
// writing (a row is read while it is written). The rows next to each band edge, which the band on
// the other side may already have written, are copied before any band starts.
void SingleSweepInPlace(
    PixelView picture, ColorValue b, ColorValue e, bool removeCorners, const SweepBands& bands)
{
    const std::int32_t width = picture.width();
    const std::int32_t height = picture.height();
    if (width <= 0 || height <= 0)
        return;
    const RowKernels& kernels = MachineKernels();
    const auto rowValues = std::size_t(width);
    const std::vector<ColorValue> outside(rowValues, b);
    const SweepThreadsLease lease(width, height, bands);
    const int threads = lease.threads();
    const bool stream = SweepStreams(width, height, threads, bands);
    const std::int32_t band = BandRows(height, threads);
    // For the band edge at row k * band (k ≥ 1): the rows k * band - 1 and k * band as they were.
    const std::int32_t edges = (height - 1) / band;
    std::vector<ColorValue> edgeRows(std::size_t(edges) * 2 * rowValues);
    auto before
        = [&](std::int32_t k) { return edgeRows.data() + std::size_t(k - 1) * 2 * rowValues; };
    for (std::int32_t k = 1; k <= edges; ++k) {
        const std::int32_t y = k * band;
        std::copy(picture.row(y - 1), picture.row(y - 1) + width, before(k));
        std::copy(picture.row(y), picture.row(y) + width, before(k) + rowValues);
    }
    // Two rows of copies for each band being swept, taken from a pool as a band starts (never
    // more bands at once than threads), so that nothing is allocated once rows are written.
    std::vector<ColorValue> scratch(std::size_t(threads) * 2 * rowValues);
    std::vector<ColorValue*> pool;
    pool.reserve(std::size_t(threads));
    for (int t = 0; t < threads; ++t)
        pool.push_back(scratch.data() + std::size_t(t) * 2 * rowValues);
    std::mutex poolLock;
    auto sweep = [&](std::int32_t first, std::int32_t end) {
        ColorValue* rows = nullptr;
        {
            const std::lock_guard lock(poolLock);
            rows = pool.back();
            pool.pop_back();
        }
        ColorValue* above = rows; // row y - 1 as it was
        ColorValue* here = rows + rowValues; // row y as it was
        const ColorValue* aboveFirst = first == 0 ? outside.data() : before(first / band);
        std::copy(aboveFirst, aboveFirst + width, above);
        for (std::int32_t y = first; y < end; ++y) {
            std::copy(picture.row(y), picture.row(y) + width, here);
            const ColorValue* below = y + 1 >= height ? outside.data()
                : y + 1 == end                        ? before((y + 1) / band) + rowValues
                                                      : picture.row(y + 1);
            kernels.singleSweepRow(above, here, below, picture.row(y), picture.row(y), width, b, e,
                removeCorners, stream);
            std::swap(above, here);
        }
        const std::lock_guard lock(poolLock);
        pool.push_back(rows);
    };
    RunInBands(height, threads, sweep);
}
