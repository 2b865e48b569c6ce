// SPDX-License-Identifier: MIT
#pragma once

#include "core/picturesurface.h"
#include "core/pixelgrid.h"

// The type of the working state's PixelBuffer: the colours the passes drew in the last run.
//
// It holds them in a grid of its own (recreate()), or, to spare a second copy of a picture that
// the result surface holds already, as a view of that surface's pixels (viewOf()). A view owns
// nothing: the surface does, and whoever sets up the view drops it (release(), recreate() or
// another viewOf()) before the surface is resized, takes another picture or goes. The desktop
// program views its result window's picDest; the passes then write every colour into both, which
// is the same memory.
class ResultPixels
{
public:
    ResultPixels() = default;
    // Holds `pixels` as its own.
    explicit ResultPixels(PixelGrid pixels);
    // A copy holds the pixels in a grid of its own, also when this is a view.
    ResultPixels(const ResultPixels& other);
    ResultPixels& operator=(const ResultPixels& other);
    ResultPixels(ResultPixels&& other) noexcept;
    ResultPixels& operator=(ResultPixels&& other) noexcept;

    // Discards the contents and holds `size` pixels of its own, every one 0 (see
    // PixelGrid::recreate: memory reused at the same pixel count, otherwise released first).
    void recreate(Size size);
    // Lets go of its own pixels and shows those of `owner` from now on.
    void viewOf(PictureSurface& owner);
    // Empty, holding and viewing nothing.
    void release();

    bool isView() const { return viewing_; }
    // Bytes of memory of its own (0 for a view).
    std::size_t ownedBytes() const { return own_.pixelCount() * sizeof(ColorValue); }

    Size size() const { return pixels_.size(); }
    std::int32_t width() const { return pixels_.width(); }
    std::int32_t height() const { return pixels_.height(); }
    std::size_t pixelCount() const { return pixels_.pixelCount(); }
    bool empty() const { return pixels_.empty(); }
    ColorValue pixel(std::int32_t x, std::int32_t y) const { return pixels_.pixel(x, y); }
    const ColorValue* row(std::int32_t y) const { return pixels_.row(y); }
    const ColorValue* data() const { return pixels_.data(); }

    PixelView pixels() { return pixels_; }
    ConstPixelView pixels() const { return pixels_; }
    operator PixelView() & { return pixels_; }
    operator ConstPixelView() const& { return pixels_; }
    operator ConstPixelView() const&& = delete; // would outlive the pixels

private:
    PixelGrid own_;
    PixelView pixels_; // own_'s pixels or the viewed surface's
    bool viewing_ = false;
};
