// SPDX-License-Identifier: MIT
#include "core/picturesurface.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

// Keeps a picture together with one bounding rectangle of what was written since the last refresh.
// Writers widen it through markChanged(), and refresh() hands it to the handler and starts an
// empty one. Replacing the picture drops the old rectangle and marks the whole new surface.
PictureSurface::PictureSurface(std::int32_t width, std::int32_t height, ColorValue fill)
{
    resize(width, height, fill);
}

PictureSurface::PictureSurface(PixelGrid pixels)
    : pixels_(std::move(pixels))
{
    markChanged({ 0, 0, width(), height() });
}

void PictureSurface::resize(std::int32_t width, std::int32_t height, ColorValue fill)
{
    resizeForOverwrite(width, height);
    std::fill(pixels_.data(), pixels_.data() + pixels_.pixelCount(), fill);
}

void PictureSurface::resizeForOverwrite(std::int32_t width, std::int32_t height)
{
    pixels_.recreateForOverwrite({ .width = width, .height = height });
    clearChanged();
    markChanged({ 0, 0, width, height });
}

void PictureSurface::takePicture(PictureSurface&& other)
{
    pixels_ = std::move(other.pixels_);
    // The other surface has given its pixels away, so its old bounds would name pixels it no
    // longer holds.
    other.clearChanged();
    clearChanged();
    markChanged({ 0, 0, width(), height() });
}

PixelGrid PictureSurface::takePixels()
{
    clearChanged();
    return std::move(pixels_);
}

void PictureSurface::markChanged(const Rect& r)
{
    if (r.empty())
        return;
    dirtyLeft_ = std::min(dirtyLeft_, r.x);
    dirtyTop_ = std::min(dirtyTop_, r.y);
    // The bounds are inclusive, hence the - 1: x = 2 with width 3 reaches column 4.
    dirtyRight_ = std::max(dirtyRight_, r.x + r.width - 1);
    dirtyBottom_ = std::max(dirtyBottom_, r.y + r.height - 1);
}

PictureSurface::Rect PictureSurface::pendingChange() const
{
    // Tested before the subtraction below, which would overflow on the extreme values that
    // clearChanged() sets.
    if (dirtyLeft_ > dirtyRight_ || dirtyTop_ > dirtyBottom_)
        return {};
    return { dirtyLeft_, dirtyTop_, dirtyRight_ - dirtyLeft_ + 1, dirtyBottom_ - dirtyTop_ + 1 };
}

void PictureSurface::clearChanged()
{
    // Inverted extremes, so that the first rectangle marked replaces all four bounds through min
    // and max.
    dirtyLeft_ = dirtyTop_ = INT32_MAX;
    dirtyRight_ = dirtyBottom_ = INT32_MIN;
}

void PictureSurface::refresh()
{
    const Rect changed = pendingChange();
    // Cleared before the handler runs, so that anything the handler marks is kept for the next
    // refresh.
    clearChanged();
    // The handler is called even when nothing changed, with an empty rectangle.
    if (refreshHandler_)
        refreshHandler_(changed);
}

void PictureSurface::blockCopy(std::int32_t dx, std::int32_t dy, std::int32_t width,
    std::int32_t height, const PictureSurface& source, std::int32_t sx, std::int32_t sy,
    RasterOp op)
{
    // Clip against the left/top edges of both surfaces, then against the right/bottom edges.
    auto clipLow = [](std::int32_t& d, std::int32_t& s, std::int32_t& extent) {
        // Both positions move by the same shift, which keeps source and destination aligned: d =
        // -3, s = 1, extent = 10 become 0, 4 and 7.
        const std::int32_t shift = std::max({ std::int32_t(0), -d, -s });
        d += shift;
        s += shift;
        extent -= shift;
    };
    clipLow(dx, sx, width);
    clipLow(dy, sy, height);
    width = std::min({ width, this->width() - dx, source.width() - sx });
    height = std::min({ height, this->height() - dy, source.height() - sy });
    // Clipping can leave a negative extent when the rectangles lie wholly outside a surface.
    if (width <= 0 || height <= 0)
        return;

    for (std::int32_t j = 0; j < height; ++j) {
        const ColorValue* s = source.row(sy + j) + sx;
        ColorValue* d = row(dy + j) + dx;
        switch (op) {
        case RasterOp::SrcCopy:
            std::copy(s, s + width, d);
            break;
        case RasterOp::SrcErase:
            for (std::int32_t i = 0; i < width; ++i)
                d[i] = s[i] & ~d[i];
            break;
        case RasterOp::SrcInvert:
            for (std::int32_t i = 0; i < width; ++i)
                d[i] = s[i] ^ d[i];
            break;
        }
    }
    markChanged({ dx, dy, width, height });
}
