// SPDX-License-Identifier: MIT
#include "core/pixelgrid.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

// Compares pixel grids and manages their storage through copies, moves and size changes, keeping
// the recorded size in step with the pixels held. Copying and recreate() both go through
// recreateForOverwrite(), which decides whether memory is reused.
bool SamePixels(ConstPixelView a, ConstPixelView b)
{
    if (a.size() != b.size())
        return false;
    for (std::int32_t y = 0; y < a.height(); ++y)
        if (!std::equal(a.row(y), a.row(y) + a.width(), b.row(y)))
            return false;
    return true;
}

PixelGrid::PixelGrid(ConstPixelView pixels)
{
    recreateForOverwrite(pixels.size());
    for (std::int32_t y = 0; y < pixels.height(); ++y)
        std::copy(pixels.row(y), pixels.row(y) + pixels.width(), row(y));
}

PixelGrid::PixelGrid(PixelGrid&& other) noexcept
    : pixels_(std::move(other.pixels_))
    , size_(std::exchange(other.size_, Size {}))
{
    // Leaves the source with no pixels, matching its zeroed size.
    other.pixels_.clear();
}

PixelGrid& PixelGrid::operator=(const PixelGrid& other)
{
    // The copy is built first, so a failed allocation leaves this grid's picture as it was.
    if (this != &other)
        *this = PixelGrid(other);
    return *this;
}

PixelGrid& PixelGrid::operator=(PixelGrid&& other) noexcept
{
    if (this == &other)
        return *this;
    pixels_ = std::move(other.pixels_);
    size_ = std::exchange(other.size_, Size {});
    other.pixels_.clear();
    return *this;
}

void PixelGrid::recreate(Size size)
{
    // Must be read before the call below, which changes the pixel count it compares.
    const bool reused = size.pixelCount() == pixels_.size();
    recreateForOverwrite(size);
    if (reused)
        std::fill(pixels_.begin(), pixels_.end(), 0);
}

void PixelGrid::recreateForOverwrite(Size size)
{
    if (size.width < 0 || size.height < 0)
        throw std::length_error("negative picture size");
    const std::size_t count = size.pixelCount();
    if (count != pixels_.size()) {
        // Release the old contents first so that the old and the new grid never coexist.
        Storage().swap(pixels_);
        // If the allocation below throws, the grid is left consistently empty.
        size_ = Size {};
        pixels_.resize(count); // fresh memory, zero already
    }
    // Set even when the memory is reused: 6 × 4 and 4 × 6 share a count of 24.
    size_ = size;
}
