#include "core/pixelgrid.h"

#include <stdexcept>

void PixelGrid::recreate(std::int32_t height, std::int32_t width)
{
    if (height < 0 || width < 0)
        throw std::length_error("negative picture size");
    // Release the old contents first so that the old and the new grid never coexist.
    std::vector<ColorValue>().swap(values_);
    height_ = width_ = 0;
    values_.assign(std::size_t(height) * std::size_t(width), 0);
    height_ = height;
    width_ = width;
}
