// SPDX-License-Identifier: MIT
#include "core/passes/outlinepasses.h"

#include "core/passes/drivers.h"

#include <new>
#include <optional>
#include <stdexcept>

namespace {

// A null picSrc, as VerticalPass passes it, leaves only the result and the buffer to compare. The
// horizontal and corner drivers take width and height from picDest alone and use them for the rows
// of all three, so a mismatch has to stop here.
void CheckSizes(const PictureSurface* picSrc, const PictureSurface& picDest, PixelView buffer)
{
    if ((picSrc && picSrc->size() != picDest.size()) || buffer.size() != picDest.size())
        throw std::invalid_argument("the source, the result and the buffer differ in size");
}

} // namespace

void HorizontalPass(const PictureSurface& picSrc, PictureSurface& picDest, PixelView pixelBuffer,
    ColorSource colors, PassHost& host)
{
    CheckSizes(&picSrc, picDest, pixelBuffer);
    EventPoints points(host, HorizontalPoints(picDest.width(), picDest.height()), colors);
    // A pass called alone has no later pass in the same call to use the masks, so it makes none.
    DriveHorizontalPass({ &picSrc, picDest, pixelBuffer, colors }, points, nullptr);
}

void VerticalPass(
    PictureSurface& picDest, PixelView pixelBuffer, ColorSource colors, PassHost& host)
{
    CheckSizes(nullptr, picDest, pixelBuffer);
    EventPoints points(host, VerticalPoints(picDest.width(), picDest.height()), colors);
    DriveVerticalPass({ nullptr, picDest, pixelBuffer, colors }, points, nullptr);
}

void CornerPass(const PictureSurface& picSrc, PictureSurface& picDest, PixelView pixelBuffer,
    ColorSource colors, PassHost& host)
{
    CheckSizes(&picSrc, picDest, pixelBuffer);
    EventPoints points(host, CornerPoints(picDest.width(), picDest.height()), colors);
    // Without masks from a horizontal pass in the same call, the driver has to check every pixel.
    DriveCornerPass({ &picSrc, picDest, pixelBuffer, colors }, points, nullptr);
}

void RunOutlinePasses(const PictureSurface& picSrc, PictureSurface& picDest, PixelView pixelBuffer,
    ColorSource colors, PassHost& host, bool removeCorners, OutlineScratch* scratch)
{
    CheckSizes(&picSrc, picDest, pixelBuffer);
    const PassPictures run { &picSrc, picDest, pixelBuffer, colors };
    const std::int32_t width = picDest.width(), height = picDest.height();
    const std::uint64_t total = HorizontalPoints(width, height) + VerticalPoints(width, height)
        + (removeCorners ? CornerPoints(width, height) : 0);
    EventPoints points(host, total, colors);
    // The first ask, for all the points, is priced as the horizontal pass that comes first.
    points.announce(OutlinePass::Horizontal, 1);
    // Only a grant for the whole call allows the single sweep. A smaller one is not lost: of 20
    // points on a 3 by 2 picture, a grant of 10 covers the 8 horizontal points, and the other 2
    // carry over into the vertical pass.
    if (width > 0 && height > 0 && points.quietAhead(total) == total) {
        points.passQuiet(total);
        SingleSweep(run, host, removeCorners);
        return;
    }
    // The masks cost up to two bits a pixel; without the memory for them the passes read every
    // pixel.
    OutlineScratch own;
    std::optional<ChangeMasks> masks;
    try {
        // The masks point into this memory, so it is declared outside the try block and before
        // them, and lives until the last pass is done.
        masks.emplace(width, height, removeCorners, scratch ? *scratch : own);
    } catch (const std::bad_alloc&) {
        // (the passes go without)
    }
    ChangeMasks* m = masks ? &*masks : nullptr;
    // The horizontal driver has to come first, also for the masks, which it fills for the passes
    // after it.
    DriveHorizontalPass(run, points, m);
    DriveVerticalPass(run, points, m);
    if (removeCorners)
        DriveCornerPass(run, points, m);
}
