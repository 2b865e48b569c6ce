// SPDX-License-Identifier: MIT
#include "core/kernels/rowkernels.h"
#include "core/passes/drivers.h"
#include "core/passes/progress.h"

#include <vector>

// Paints the edges along the rows from the top down, by whole rows while enough quiet points are
// granted and otherwise in pieces that end at a real point. A piece takes its neighbours from the
// source, so it can start at any column without state from the piece before. Finished rows become
// background bits, from which the change masks for the later passes follow one row behind.
void DriveHorizontalPass(const PassPictures& run, EventPoints& points, ChangeMasks* masks)
{
    const PictureSurface& picSrc = *run.picSrc;
    PictureSurface& picDest = run.picDest;
    const PixelView buffer = run.pixelBuffer;
    const ColorSource colors = run.colors;
    const std::int32_t height = picDest.height();
    const std::int32_t width = picDest.width();
    const RowKernels& kernels = MachineKernels();
    ProgressCaption caption(points.host(), kOutlinePrefix, HorizontalProgress, height);
    points.beginPass(OutlinePass::Horizontal, HorizontalPoints(width, height), 1);
    const std::uint64_t perRow = std::uint64_t(width) + 1;
    // A quiet caption point sets no text, so the row's caption is brought up to date before any
    // real point in the row, not just before its first.
    auto realPoint = [&](std::int32_t y) {
        caption.show(y);
        points.processEventsHere();
    };
    // The masks of a row need the horizontal results of its neighbours: row y's are made when
    // row y + 1 is done, from the background bits of the rows y - 1 .. y + 1 (kept in slots
    // row % 3; all ones outside the picture). Not worth making once the background has changed.
    const std::size_t words = masks ? masks->bands() : 0;
    // Seven rows of bits: slots 0 to 2 for the source, 3 to 5 for the results, and the last one,
    // never written, for the outside.
    std::vector<std::uint64_t> bitRows(words * 7, ~std::uint64_t(0));
    const std::uint64_t* outside = bitRows.data() + 6 * words;
    auto sourceBits = [&](std::int32_t y) { return bitRows.data() + std::size_t(y % 3) * words; };
    auto resultBits
        = [&](std::int32_t y) { return bitRows.data() + std::size_t(3 + y % 3) * words; };
    auto makeMasks = [&](std::int32_t y) {
        const bool top = y == 0, bottom = y + 1 == height;
        masks->make(y, top ? outside : sourceBits(y - 1), sourceBits(y),
            bottom ? outside : sourceBits(y + 1), top ? outside : resultBits(y - 1), resultBits(y),
            bottom ? outside : resultBits(y + 1));
    };
    auto rowDone = [&](std::int32_t y) {
        // The ledger never returns to steady, so once this stops the masks stay incomplete, and
        // the corner driver no longer reads them.
        if (!masks || !points.backgroundSteady())
            return;
        const ColorValue b = colors.background();
        if (masks->corners())
            kernels.backgroundBits(picSrc.row(y), width, b, sourceBits(y));
        kernels.backgroundBits(picDest.row(y), width, b, resultBits(y));
        if (y > 0)
            makeMasks(y - 1);
        // The last row has no successor to wait for; in a picture of height 1 this is the only
        // call.
        if (y + 1 == height)
            makeMasks(y);
    };
    for (std::int32_t y = 0; y < height;) {
        // Whole rows whose points are all quiet.
        const auto rows
            = std::int32_t(points.quietAhead(std::uint64_t(height - y) * perRow) / perRow);
        // With width 4 a row has 5 points, so 12 quiet ones give 2 whole rows, and the 2 left over
        // are used up within the next row.
        if (rows > 0) {
            const ColorValue b = colors.background(), e = colors.edge();
            for (std::int32_t j = y; j < y + rows; ++j) {
                kernels.horizontalRow(
                    picSrc.row(j), picDest.row(j), buffer.row(j), 0, width, width, b, e);
                rowDone(j);
            }
            points.passQuiet(std::uint64_t(rows) * perRow);
            picDest.markChanged({ 0, y, width, rows });
            picDest.refresh();
            y += rows;
            continue;
        }
        // One row up to and across the real points in it.
        if (!points.passIfQuiet())
            realPoint(y);
        for (std::int32_t x = 0; x < width;) {
            const auto quiet = std::int32_t(points.quietAhead(std::uint64_t(width - x)));
            const bool toEnd = quiet == width - x;
            const std::int32_t end = toEnd ? width : x + quiet + 1;
            // A pixel's point comes after the pixel is written, so the piece includes the pixel
            // whose point is real: with x = 2 and 3 quiet points, pixels 2 to 5 are done before
            // the events of pixel 5.
            kernels.horizontalRow(picSrc.row(y), picDest.row(y), buffer.row(y), x, end, width,
                colors.background(), colors.edge());
            picDest.markChanged({ x, y, end - x, 1 });
            points.passQuiet(std::uint64_t(quiet));
            if (!toEnd)
                realPoint(y);
            x = end;
        }
        picDest.refresh();
        // This must follow the point of the last pixel, which may have changed the background;
        // then no masks are made.
        rowDone(y);
        ++y;
    }
    if (height > 0)
        caption.show(height - 1);
}
