#pragma once

#include "core/colorvalue.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A rows × columns array of ColorValue, addressed as (row y, column x) with row 0 at the top.
// Rows are stored one after another without gaps, so row y starts at data() + y * width().
class PixelGrid
{
public:
    PixelGrid() = default;
    PixelGrid(std::int32_t height, std::int32_t width) { recreate(height, width); }

    // Discards the contents and makes the grid height × width, every element 0. The memory is
    // reused when the element count stays the same.
    // Throws std::length_error / std::bad_alloc when the grid cannot be held.
    void recreate(std::int32_t height, std::int32_t width);

    std::int32_t height() const { return height_; }
    std::int32_t width() const { return width_; }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }

    ColorValue& at(std::int32_t y, std::int32_t x) { return values_[index(y, x)]; }
    ColorValue at(std::int32_t y, std::int32_t x) const { return values_[index(y, x)]; }

    ColorValue* row(std::int32_t y) { return values_.data() + index(y, 0); }
    const ColorValue* row(std::int32_t y) const { return values_.data() + index(y, 0); }
    ColorValue* data() { return values_.data(); }
    const ColorValue* data() const { return values_.data(); }

    bool operator==(const PixelGrid&) const = default;

private:
    std::size_t index(std::int32_t y, std::int32_t x) const
    {
        return std::size_t(y) * std::size_t(width_) + std::size_t(x);
    }

    std::int32_t height_ = 0;
    std::int32_t width_ = 0;
    std::vector<ColorValue> values_;
};
