// SPDX-License-Identifier: MIT
#include "core/kernels/rowkernels.h"
#include "core/passes/drivers.h"
#include "core/passes/progress.h"
#include "core/passes/sweepbands.h"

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
void SingleSweep(const PassPictures& run, PassHost& host, bool removeCorners)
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
    const SweepBands bands = CurrentSweepBands();
    const SweepThreadsLease lease(width, height, bands);
    const int threads = lease.threads();
    const bool stream
        = std::int64_t(width) * height >= bands.streamPixels && threads >= bands.streamThreads;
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
