// SPDX-License-Identifier: MIT
#include "core/kernels/rowkernels.h"
#include "core/passes/drivers.h"
#include "core/passes/progress.h"

#include <algorithm>
#include <vector>

// Clears painted corner pixels in sweeps of neighbouring columns, where only the first column of a
// sweep can have a real point. The colours are read once per sweep, after that point. The sweep
// then either visits the marked pixels of the corner mask or runs the row kernel over every row,
// and both ways widen one box of cleared pixels. Neighbours come from the source, which is not
// written here, so working row by row gives the same result as column by column.
void DriveCornerPass(const PassPictures& run, EventPoints& points, ChangeMasks* masks)
{
    const PictureSurface& picSrc = *run.picSrc;
    PictureSurface& picDest = run.picDest;
    const PixelView buffer = run.pixelBuffer;
    const ColorSource colors = run.colors;
    const std::int32_t width = picDest.width();
    const std::int32_t height = picDest.height();
    const RowKernels& kernels = MachineKernels();
    ProgressCaption caption(points.host(), kCornerPrefix, CornerProgress, width);
    points.beginPass(
        OutlinePass::Corner, CornerPoints(width, height), std::uint64_t(std::max(height, 1)));
    std::vector<ColorValue> outside(static_cast<std::size_t>(width));
    for (std::int32_t x = 0; x < width;) {
        // Columns x .. x1 - 1 go in one sweep: those whose points are quiet, or a real point at x
        // and the quiet ones after it.
        std::int32_t x1 = x + std::int32_t(points.quietAhead(std::uint64_t(width - x)));
        points.passQuiet(std::uint64_t(x1 - x));
        if (x1 == x) {
            caption.show(x);
            points.processEventsHere();
            // With x = 3 and no grant, the point of column 3 is real; if 4 quiet points follow it,
            // x1 becomes 8 and columns 3 to 7 share one sweep.
            x1 = x + 1 + std::int32_t(points.quietAhead(std::uint64_t(width - x - 1)));
            points.passQuiet(std::uint64_t(x1 - x - 1));
        }
        const ColorValue b = colors.background(), e = colors.edge();
        std::int32_t first = INT32_MAX, last = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
        auto cleared = [&](std::int32_t y) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        };
        if (masks && masks->corners() && points.backgroundSteady()) {
            // With equal colours, clearing would write the value that is already there.
            if (e != b)
                masks->forCorner(x, x1, [&](std::int32_t column, std::int32_t y) {
                    ColorValue* result = picDest.row(y);
                    // The mask tells only where a pixel may be cleared. One painted before the
                    // edge colour changed no longer equals e and stays.
                    if (result[column] != e)
                        return;
                    result[column] = b;
                    buffer.row(y)[column] = b;
                    first = std::min(first, column);
                    last = std::max(last, column);
                    cleared(y);
                });
        } else {
            std::fill(outside.begin() + x, outside.begin() + x1, b);
            for (std::int32_t y = 0; y < height; ++y) {
                const ColorValue* above = y > 0 ? picSrc.row(y - 1) : outside.data();
                const ColorValue* below = y + 1 < height ? picSrc.row(y + 1) : outside.data();
                if (kernels.cornerRow(picDest.row(y), buffer.row(y), above, picSrc.row(y), below, x,
                        x1, width, b, e, first, last))
                    cleared(y);
            }
        }
        // If nothing was cleared, first is still above last and no area is reported.
        if (first <= last)
            picDest.markChanged({ first, top, last - first + 1, bottom - top + 1 });
        picDest.refresh();
        x = x1;
    }
    if (width > 0)
        caption.show(width - 1);
}
