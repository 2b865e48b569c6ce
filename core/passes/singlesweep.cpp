// SPDX-License-Identifier: MIT
#include "core/kernels/rowkernels.h"
#include "core/passes/drivers.h"
#include "core/passes/progress.h"

#include <vector>

// With every point quiet the colours cannot change during the call, and then the passes' net
// effect is a rule on the source alone (see RowKernels::singleSweepRow): one pass over the rows
// gives the result of all three. The captions are the last ones each pass would have set.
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
    for (std::int32_t y = 0; y < height; ++y) {
        const ColorValue* above = y > 0 ? picSrc.row(y - 1) : outside.data();
        const ColorValue* below = y + 1 < height ? picSrc.row(y + 1) : outside.data();
        kernels.singleSweepRow(above, picSrc.row(y), below, picDest.row(y), run.pixelBuffer.row(y),
            width, b, e, removeCorners);
    }
    host.setCaption(ProgressText(kOutlinePrefix, HorizontalProgress(height - 1, height)));
    host.setCaption(ProgressText(kOutlinePrefix, VerticalProgress(width - 1, width)));
    if (removeCorners)
        host.setCaption(ProgressText(kCornerPrefix, CornerProgress(width - 1, width)));
    picDest.markChanged({ 0, 0, width, height });
    picDest.refresh();
}
