// SPDX-License-Identifier: MIT
#include "core/passes/literalpasses.h"

#include "core/passes/progress.h"

namespace literal {

namespace {

// The edge rule along a line: p previous, c current, n next; the background is read at this
// pixel.
ColorValue EdgeRule(ColorSource colors, ColorValue p, ColorValue c, ColorValue n)
{
    const ColorValue b = colors.background();
    // A pixel that is not background is never repainted by a line pass, even if it already has the
    // edge colour.
    if (c != b)
        return c;
    // One neighbour that is not background is enough. With a white background, the line white,
    // white, red paints only the middle pixel.
    if (n != b || p != b)
        return colors.edge();
    return c;
}

} // namespace

// Slides a window of three source pixels along each row. Results go only to picDest and the
// buffer, never into the window, so a painted pixel does not cause the next one to be painted.
void HorizontalPass(const PictureSurface& picSrc, PictureSurface& picDest, PixelView pixelBuffer,
    ColorSource colors, PassHost& host)
{
    const std::int32_t height = picDest.height();
    for (std::int32_t y = 0; y < height; ++y) {
        host.setCaption(ProgressText(kOutlinePrefix, HorizontalProgress(y, height)));
        host.processEvents();
        // The background stands in for the pixel left of column 0, so the picture's border alone
        // never causes an edge.
        ColorValue p = colors.background();
        ColorValue c = picSrc.getPixel(0, y);
        const std::int32_t width = picDest.width();
        for (std::int32_t x = 0; x < width; ++x) {
            const ColorValue n = x == width - 1 ? colors.background() : picSrc.getPixel(x + 1, y);
            const ColorValue result = EdgeRule(colors, p, c, n);
            picDest.setPixel(x, y, result);
            pixelBuffer.setPixel(x, y, result);
            // The point follows both writes, so the host sees this pixel finished, and a colour
            // changed here counts from the next pixel on.
            host.processEvents();
            p = c;
            c = n;
        }
        picDest.refresh();
    }
}

// Works like the horizontal pass but reads and writes the same surface. The window keeps each
// pixel's value from before it was overwritten, and n is fetched before the row below is reached.
void VerticalPass(
    PictureSurface& picDest, PixelView pixelBuffer, ColorSource colors, PassHost& host)
{
    const std::int32_t width = picDest.width();
    for (std::int32_t x = 0; x < width; ++x) {
        host.setCaption(ProgressText(kOutlinePrefix, VerticalProgress(x, width)));
        host.processEvents();
        ColorValue p = colors.background();
        ColorValue c = picDest.getPixel(x, 0);
        const std::int32_t height = picDest.height();
        for (std::int32_t y = 0; y < height; ++y) {
            const ColorValue n = y == height - 1 ? colors.background() : picDest.getPixel(x, y + 1);
            const ColorValue result = EdgeRule(colors, p, c, n);
            picDest.setPixel(x, y, result);
            pixelBuffer.setPixel(x, y, result);
            host.processEvents();
            // This passes on the old value, not the painted one. In the column red, white, white,
            // row 1 is painted, but row 2 still sees white above it and stays white; with the
            // result here, paint would run down the column.
            p = c;
            c = n;
        }
        picDest.refresh();
    }
}

void CornerPass(const PictureSurface& picSrc, PictureSurface& picDest, PixelView pixelBuffer,
    ColorSource colors, PassHost& host)
{
    const std::int32_t width = picDest.width();
    for (std::int32_t x = 0; x < width; ++x) {
        host.setCaption(ProgressText(kCornerPrefix, CornerProgress(x, width)));
        // The only point of the column, so the colours cannot change between its pixels.
        host.processEvents();
        const std::int32_t height = picDest.height();
        for (std::int32_t y = 0; y < height; ++y) {
            const ColorValue r = picDest.getPixel(x, y);
            if (r != colors.edge())
                continue;
            const ColorValue s = picSrc.getPixel(x, y);
            // The source already had this colour here, so the pixel belongs to the picture and is
            // not a painted edge.
            if (s == r)
                continue;
            const ColorValue up = y == 0 ? colors.background() : picSrc.getPixel(x, y - 1);
            const ColorValue down
                = y == height - 1 ? colors.background() : picSrc.getPixel(x, y + 1);
            const ColorValue left = x == 0 ? colors.background() : picSrc.getPixel(x - 1, y);
            const ColorValue right
                = x == width - 1 ? colors.background() : picSrc.getPixel(x + 1, y);
            // Such a pixel was painted only through a diagonal touch. Around a single red pixel
            // the line passes paint all eight neighbours; this clears the four diagonal ones and
            // leaves the four direct ones.
            if (up == colors.background() && down == colors.background()
                && left == colors.background() && right == colors.background()) {
                picDest.setPixel(x, y, colors.background());
                pixelBuffer.setPixel(x, y, colors.background());
            }
        }
        picDest.refresh();
    }
}

void RunOutlinePasses(const PictureSurface& picSrc, PictureSurface& picDest, PixelView pixelBuffer,
    ColorSource colors, PassHost& host, bool removeCorners)
{
    // The order matters: the vertical pass reads the horizontal result from picDest, which is how
    // diagonal neighbours get painted, and the corner pass needs both line passes finished.
    literal::HorizontalPass(picSrc, picDest, pixelBuffer, colors, host);
    literal::VerticalPass(picDest, pixelBuffer, colors, host);
    if (removeCorners)
        literal::CornerPass(picSrc, picDest, pixelBuffer, colors, host);
}

} // namespace literal
