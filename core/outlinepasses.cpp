#include "core/outlinepasses.h"

#include <cmath>

namespace {

// The edge rule along a line: p previous, c current, n next; B is read at this pixel.
ColorValue EdgeRule(const WorkingState& state, ColorValue p, ColorValue c, ColorValue n)
{
    const ColorValue b = state.BackgroundColor;
    if (c != b)
        return c;
    if (n != b || p != b)
        return state.EdgeColor;
    return c;
}

std::int32_t Floor(double v) { return std::int32_t(std::floor(v)); }

} // namespace

std::int32_t HorizontalProgress(std::int32_t y, std::int32_t height)
{
    const double fraction = height > 1 ? double(y) / double(height - 1) : 0.0;
    return Floor(fraction / 2.0 * 100.0);
}

std::int32_t VerticalProgress(std::int32_t x, std::int32_t width)
{
    const double fraction = width > 1 ? double(x) / double(width - 1) : 0.0;
    return Floor((fraction / 2.0 + 0.5) * 100.0);
}

std::int32_t CornerProgress(std::int32_t x, std::int32_t width)
{
    const double fraction = width > 1 ? double(x) / double(width - 1) : 0.0;
    return Floor(fraction * 100.0);
}

std::string ProgressText(std::string_view prefix, std::int32_t number)
{
    std::string text(prefix);
    text += ' ';
    text += std::to_string(number);
    text += '%';
    return text;
}

void HorizontalPass(
    WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest, PassHost& host)
{
    const std::int32_t height = state.ImageHeight;
    for (std::int32_t y = 0; y < height; ++y) {
        host.setCaption(ProgressText(kOutlinePrefix, HorizontalProgress(y, height)));
        host.processEvents();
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
            if (s == r)
                continue;
            const ColorValue up = y == 0 ? state.BackgroundColor : picSrc.getPixel(x, y - 1);
            const ColorValue down
                = y == height - 1 ? state.BackgroundColor : picSrc.getPixel(x, y + 1);
            const ColorValue left = x == 0 ? state.BackgroundColor : picSrc.getPixel(x - 1, y);
            const ColorValue right
                = x == width - 1 ? state.BackgroundColor : picSrc.getPixel(x + 1, y);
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
    HorizontalPass(state, picSrc, picDest, host);
    VerticalPass(state, picDest, host);
    if (removeCorners)
        CornerPass(state, picSrc, picDest, host);
}
