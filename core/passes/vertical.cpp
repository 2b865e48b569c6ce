// SPDX-License-Identifier: MIT
#include "core/kernels/rowkernels.h"
#include "core/passes/drivers.h"
#include "core/passes/progress.h"

#include <algorithm>
#include <vector>

namespace {

// A block of columns narrower than the picture starts a short run of memory in every row, too
// short for the processor to fetch ahead on its own: the column blocks ask for the rows a few
// steps ahead.
constexpr std::int32_t kRowsAhead = 2;

void PrefetchSpan(const ColorValue* p, std::int32_t count, bool write)
{
    const auto* bytes = reinterpret_cast<const char*>(p);
    const auto size = std::size_t(count) * sizeof(ColorValue);
    for (std::size_t i = 0; i < size; i += 64) {
        if (write)
            __builtin_prefetch(bytes + i, 1);
        else
            __builtin_prefetch(bytes + i, 0);
    }
}

// The edge rule along a line, for one pixel (the row kernels have their own copy).
ColorValue EdgeRule(ColorValue p, ColorValue c, ColorValue n, ColorValue b, ColorValue e)
{
    if (c != b)
        return c;
    if (n != b || p != b)
        return e;
    return c;
}

} // namespace

void DriveVerticalPass(const PassPictures& run, EventPoints& points, ChangeMasks* masks)
{
    PictureSurface& picDest = run.picDest;
    const PixelView buffer = run.pixelBuffer;
    const ColorSource colors = run.colors;
    const std::int32_t width = picDest.width();
    const std::int32_t height = picDest.height();
    const RowKernels& kernels = MachineKernels();
    ProgressCaption caption(points.host(), kOutlinePrefix, VerticalProgress, width);
    points.beginPass(OutlinePass::Vertical, VerticalPoints(width, height), 1);
    const std::uint64_t perColumn = std::uint64_t(height) + 1;
    auto realPoint = [&](std::int32_t x) {
        caption.show(x);
        points.processEventsHere();
    };
    const auto columnCount = std::size_t(width);
    std::vector<ColorValue> above(columnCount), outside(columnCount);
    // Columns x0 .. x1 - 1 in one sweep, row by row (their points are passed already).
    auto block = [&](std::int32_t x0, std::int32_t x1) {
        const ColorValue b = colors.background(), e = colors.edge();
        const std::int32_t columns = x1 - x0;
        if (masks && points.backgroundSteady()) {
            masks->forVertical(x0, x1, [&](std::int32_t x, std::int32_t y) {
                picDest.row(y)[x] = e;
                buffer.row(y)[x] = e;
            });
        } else {
            std::fill(above.begin() + x0, above.begin() + x1, b);
            std::fill(outside.begin() + x0, outside.begin() + x1, b);
            for (std::int32_t y = 0; y < height; ++y) {
                if (y + kRowsAhead + 1 < height) {
                    PrefetchSpan(picDest.row(y + kRowsAhead + 1) + x0, columns, false);
                    PrefetchSpan(buffer.row(y + kRowsAhead) + x0, columns, true);
                }
                const ColorValue* below = y + 1 < height ? picDest.row(y + 1) : outside.data();
                kernels.verticalRow(
                    above.data(), picDest.row(y), below, buffer.row(y), x0, x1, b, e);
            }
        }
        picDest.markChanged({ x0, 0, columns, height });
        picDest.refresh();
    };
    for (std::int32_t x = 0; x < width;) {
        // Whole columns whose points are all quiet.
        const auto columns
            = std::int32_t(points.quietAhead(std::uint64_t(width - x) * perColumn) / perColumn);
        if (columns > 0) {
            points.passQuiet(std::uint64_t(columns) * perColumn);
            block(x, x + columns);
            x += columns;
            continue;
        }
        if (!points.passIfQuiet())
            realPoint(x);
        // After the point that starts it, the column goes with the next ones when the points
        // that follow are quiet.
        const std::uint64_t after
            = points.quietAhead(std::uint64_t(height) + std::uint64_t(width - x - 1) * perColumn);
        if (after >= std::uint64_t(height)) {
            const auto more = std::int32_t((after - std::uint64_t(height)) / perColumn);
            points.passQuiet(std::uint64_t(height) + std::uint64_t(more) * perColumn);
            block(x, x + 1 + more);
            x += 1 + more;
            continue;
        }
        // Otherwise pixel by pixel, across the real points in it.
        ColorValue p = colors.background();
        ColorValue c = height > 0 ? picDest.getPixel(x, 0) : 0;
        for (std::int32_t y = 0; y < height;) {
            const auto quiet = std::int32_t(points.quietAhead(std::uint64_t(height - y)));
            const bool toEnd = quiet == height - y;
            const std::int32_t end = toEnd ? height : y + quiet + 1;
            const ColorValue b = colors.background(), e = colors.edge();
            for (std::int32_t j = y; j < end; ++j) {
                const ColorValue n = j == height - 1 ? b : picDest.row(j + 1)[x];
                const ColorValue r = EdgeRule(p, c, n, b, e);
                picDest.row(j)[x] = r;
                buffer.setPixel(x, j, r);
                p = c;
                c = n;
            }
            picDest.markChanged({ x, y, 1, end - y });
            points.passQuiet(std::uint64_t(quiet));
            if (!toEnd)
                realPoint(x);
            y = end;
        }
        picDest.refresh();
        ++x;
    }
    if (width > 0)
        caption.show(width - 1);
}
