// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorvalue.h"
#include "core/pixelgrid.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// A drawing surface addressed in pixels, (0, 0) at the top-left, with a persistent backing image.
//
// The backing image is a PixelGrid (one 32-bit word a pixel, rows one after another, bytesPerLine()
// apart), holding exactly the ColorValue that setPixel stored: getPixel gives it back unchanged. In
// memory a ColorValue 0x00BBGGRR is the byte sequence R, G, B, 0, so a window layer can show the
// backing image without conversion (Qt: QImage::Format_RGBX8888 over data()).
//
// The surface knows nothing of screens. refresh() hands the rectangle written since the last
// refresh to the handler that the window layer installed (if any) and starts a new one.
class PictureSurface
{
public:
    struct Rect
    {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
        bool empty() const { return width <= 0 || height <= 0; }
        bool operator==(const Rect&) const = default;
    };
    using RefreshHandler = std::function<void(const Rect& changed)>;

    // Bit-by-bit raster operations of blockCopy (D destination, S source).
    enum class RasterOp {
        SrcCopy, // D := S
        SrcErase, // D := S AND NOT D
        SrcInvert, // D := S XOR D
    };

    PictureSurface() = default;
    PictureSurface(std::int32_t width, std::int32_t height, ColorValue fill = 0);
    // A surface over `pixels`, all of them counting as changed.
    explicit PictureSurface(PixelGrid pixels);

    // Discards the picture and makes it width × height, every pixel `fill`. The whole surface
    // counts as changed. The memory is reused when the pixel count stays the same. Throws
    // std::length_error / std::bad_alloc when it cannot be held.
    void resize(std::int32_t width, std::int32_t height, ColorValue fill = 0);

    // Like resize(), but without filling: for a caller that writes every pixel next (saves a pass
    // over the picture). Newly allocated memory is zero; reused memory keeps the old picture.
    void resizeForOverwrite(std::int32_t width, std::int32_t height);

    // Takes over the size and picture of `other` (left empty), keeping this surface's refresh
    // handler. Lets a caller build a new picture completely before it replaces the old one.
    void takePicture(PictureSurface&& other);

    // Gives the picture away as a grid (the surface is left empty).
    PixelGrid takePixels();

    Size size() const { return pixels_.size(); }
    std::int32_t width() const { return pixels_.width(); }
    std::int32_t height() const { return pixels_.height(); }
    bool isNull() const { return pixels_.empty(); }

    // Precondition for both: 0 <= x < width(), 0 <= y < height().
    ColorValue getPixel(std::int32_t x, std::int32_t y) const { return pixels_.pixel(x, y); }
    void setPixel(std::int32_t x, std::int32_t y, ColorValue c)
    {
        pixels_.setPixel(x, y, c);
        noteChanged(x, y);
    }

    // Direct access for bulk work; whoever writes through it reports the area with markChanged()
    // so that the next refresh shows it. A view stays valid until the surface is resized, takes
    // another picture or goes.
    ColorValue* row(std::int32_t y) { return pixels_.row(y); }
    const ColorValue* row(std::int32_t y) const { return pixels_.row(y); }
    const ColorValue* data() const { return pixels_.data(); }
    ColorValue* data() { return pixels_.data(); }
    PixelView pixels() { return pixels_.view(); }
    ConstPixelView pixels() const { return pixels_.view(); }
    std::size_t bytesPerLine() const { return std::size_t(width()) * sizeof(ColorValue); }
    void markChanged(const Rect& r);
    Rect pendingChange() const;

    // Shows the backing image: passes the area changed since the last refresh to the handler.
    void refresh();
    void setRefreshHandler(RefreshHandler handler) { refreshHandler_ = std::move(handler); }

    // Combines the width × height rectangle of `source` at (sx, sy) into this surface at (dx, dy).
    // The rectangle is clipped to both surfaces. `source` must be another surface.
    void blockCopy(std::int32_t dx, std::int32_t dy, std::int32_t width, std::int32_t height,
        const PictureSurface& source, std::int32_t sx, std::int32_t sy, RasterOp op);

private:
    void noteChanged(std::int32_t x, std::int32_t y)
    {
        if (x < dirtyLeft_)
            dirtyLeft_ = x;
        if (x > dirtyRight_)
            dirtyRight_ = x;
        if (y < dirtyTop_)
            dirtyTop_ = y;
        if (y > dirtyBottom_)
            dirtyBottom_ = y;
    }
    void clearChanged();

    PixelGrid pixels_;
    // Inclusive bounds of the area written since the last refresh; empty when left > right.
    std::int32_t dirtyLeft_ = INT32_MAX, dirtyTop_ = INT32_MAX;
    std::int32_t dirtyRight_ = INT32_MIN, dirtyBottom_ = INT32_MIN;
    RefreshHandler refreshHandler_;
};
