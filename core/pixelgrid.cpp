#include "core/pixelgrid.h"

#include <stdexcept>

void PixelGrid::recreate(std::int32_t height, std::int32_t width)
{
    if (height < 0 || width < 0)
        throw std::length_error("negative picture size");
    const std::size_t count = std::size_t(height) * std::size_t(width);
    if (count == values_.size()) {
        // Same number of elements: the memory is reused (no fresh allocation to fault in).
        std::fill(values_.begin(), values_.end(), 0);
    } else {
        // Release the old contents first so that the old and the new grid never coexist.
        std::vector<ColorValue>().swap(values_);
        height_ = width_ = 0;
        values_.assign(count, 0);
    }
    height_ = height;
    width_ = width;
}
