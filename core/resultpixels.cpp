// SPDX-License-Identifier: MIT
#include "core/resultpixels.h"

#include <utility>

// Pixel access goes through one view, pixels_, aimed at own_ or at a surface, with viewing_
// telling which. Whatever changes the storage must aim the view afresh.
ResultPixels::ResultPixels(PixelGrid pixels)
    : own_(std::move(pixels))
    , pixels_(own_.view())
{ }

ResultPixels::ResultPixels(const ResultPixels& other)
    : own_(other.pixels())
    , pixels_(own_.view())
{ }

ResultPixels& ResultPixels::operator=(const ResultPixels& other)
{
    // The copy is complete before anything here changes, so a failed allocation leaves the old
    // pixels.
    if (this != &other)
        *this = ResultPixels(other);
    return *this;
}

ResultPixels::ResultPixels(ResultPixels&& other) noexcept { *this = std::move(other); }

ResultPixels& ResultPixels::operator=(ResultPixels&& other) noexcept
{
    if (this == &other)
        return *this;
    own_ = std::move(other.own_);
    viewing_ = std::exchange(other.viewing_, false);
    pixels_ = viewing_ ? other.pixels_ : own_.view();
    other.pixels_ = PixelView();
    return *this;
}

void ResultPixels::recreate(Size size)
{
    viewing_ = false;
    // Emptied first: if the allocation throws, no view of freed memory remains.
    pixels_ = PixelView();
    own_.recreate(size);
    pixels_ = own_.view();
}

void ResultPixels::viewOf(PictureSurface& owner)
{
    release();
    pixels_ = owner.pixels();
    viewing_ = true;
}

void ResultPixels::release()
{
    pixels_ = PixelView();
    viewing_ = false;
    own_ = PixelGrid();
}
