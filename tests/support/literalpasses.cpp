/*
 * Outlines whatever differs from the background colour, one pixel at a time. Rows are scanned from
 * the source into the destination, then columns within the destination itself, so they build on
 * the row results; an optional last pass compares both pictures and takes back corner pixels.
 * Colours and size come from the shared WorkingState, whose PixelBuffer, indexed by row and then
 * column, receives the same value as each pixel written.
 */
#include "tests/support/literalpasses.h"

namespace literal {

namespace {

// The edge rule along a line: p previous, c current, n next; B is read at this pixel.
ColorValue EdgeRule(const WorkingState& state, ColorValue p, ColorValue c, ColorValue n)
{
    // With background 0 and edge 9, the row 0 0 5 5 0 becomes 0 9 5 5 9: the edge lands on the
    // background side and picture pixels keep their colour.
    const ColorValue b = state.BackgroundColor;
    if (c != b)
        return c;
    if (n != b || p != b)
        return state.EdgeColor;
    return c;
}

} // namespace

void HorizontalPass(
    WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest, PassHost& host)
{
    const std::int32_t height = state.ImageHeight;
    for (std::int32_t y = 0; y < height; ++y) {
        host.setCaption(ProgressText(kOutlinePrefix, HorizontalProgress(y, height)));
        host.processEvents();
        // Outside the picture counts as background, so the border itself causes no edge.
        ColorValue p = state.BackgroundColor;
        ColorValue c = picSrc.getPixel(0, y);
        const std::int32_t width = state.ImageWidth;
        for (std::int32_t x = 0; x < width; ++x) {
            const ColorValue n = x == width - 1 ? state.BackgroundColor : picSrc.getPixel(x + 1, y);
            const ColorValue result = EdgeRule(state, p, c, n);
            picDest.setPixel(x, y, result);
            state.PixelBuffer.at(y, x) = result;
            host.processEvents();
            p = c;
            c = n;
        }
        picDest.refresh();
    }
}

void VerticalPass(WorkingState& state, PictureSurface& picDest, PassHost& host)
{
    const std::int32_t width = state.ImageWidth;
    for (std::int32_t x = 0; x < width; ++x) {
        host.setCaption(ProgressText(kOutlinePrefix, VerticalProgress(x, width)));
        host.processEvents();
        ColorValue p = state.BackgroundColor;
        ColorValue c = picDest.getPixel(x, 0);
        const std::int32_t height = state.ImageHeight;
        for (std::int32_t y = 0; y < height; ++y) {
            const ColorValue n
                = y == height - 1 ? state.BackgroundColor : picDest.getPixel(x, y + 1);
            const ColorValue result = EdgeRule(state, p, c, n);
            picDest.setPixel(x, y, result);
            state.PixelBuffer.at(y, x) = result;
            host.processEvents();
            // p takes the value read before the write, so the pass does not react to its own
            // edges. It does react to those of the row pass: a single dot ends up in a full 3 × 3
            // block.
            p = c;
            c = n;
        }
        picDest.refresh();
    }
}

void CornerPass(
    WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest, PassHost& host)
{
    const std::int32_t width = state.ImageWidth;
    for (std::int32_t x = 0; x < width; ++x) {
        host.setCaption(ProgressText(kCornerPrefix, CornerProgress(x, width)));
        host.processEvents();
        const std::int32_t height = state.ImageHeight;
        for (std::int32_t y = 0; y < height; ++y) {
            const ColorValue r = picDest.getPixel(x, y);
            if (r != state.EdgeColor)
                continue;
            const ColorValue s = picSrc.getPixel(x, y);
            // The source already had the edge colour here, so the pixel belongs to the picture and
            // stays.
            if (s == r)
                continue;
            const ColorValue up = y == 0 ? state.BackgroundColor : picSrc.getPixel(x, y - 1);
            const ColorValue down
                = y == height - 1 ? state.BackgroundColor : picSrc.getPixel(x, y + 1);
            const ColorValue left = x == 0 ? state.BackgroundColor : picSrc.getPixel(x - 1, y);
            const ColorValue right
                = x == width - 1 ? state.BackgroundColor : picSrc.getPixel(x + 1, y);
            // Around a single dot the four corners of the 3 × 3 block go, while the four sides
            // stay because the dot is their direct neighbour. The neighbours are read from the
            // source, so a removal does not influence later pixels.
            if (up == state.BackgroundColor && down == state.BackgroundColor
                && left == state.BackgroundColor && right == state.BackgroundColor) {
                picDest.setPixel(x, y, state.BackgroundColor);
                state.PixelBuffer.at(y, x) = state.BackgroundColor;
            }
        }
        picDest.refresh();
    }
}

void RunOutlinePasses(WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest,
    PassHost& host, bool removeCorners)
{
    // The row pass must come first, as it fills the destination that the other two read.
    literal::HorizontalPass(state, picSrc, picDest, host);
    literal::VerticalPass(state, picDest, host);
    if (removeCorners)
        literal::CornerPass(state, picSrc, picDest, host);
}

} // namespace literal
