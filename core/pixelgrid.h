#pragma once

#include "core/colorvalue.h"
#include "core/largealloc.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A rows × columns array of ColorValue, addressed as (row y, column x) with row 0 at the top.
// Rows are stored one after another without gaps, so row y starts at data() + y * width().
//
// A grid owns its elements, or (after share()) stands for elements that belong to someone else,
// such as the pixels of a surface that always holds the same colours. Copying a grid copies the
// elements into a grid of its own.
class PixelGrid
{
public:
    PixelGrid() = default;
    PixelGrid(std::int32_t height, std::int32_t width) { recreate(height, width); }
    PixelGrid(const PixelGrid& other) { *this = other; }
    PixelGrid(PixelGrid&& other) noexcept { *this = std::move(other); }
    PixelGrid& operator=(const PixelGrid& other);
    PixelGrid& operator=(PixelGrid&& other) noexcept;

    // Discards the contents and makes the grid height × width, every element 0, in memory of its
    // own. That memory is reused when the grid owned the same element count already.
    // Throws std::length_error / std::bad_alloc when the grid cannot be held.
    void recreate(std::int32_t height, std::int32_t width);

    // Makes the grid height × width over `values` (height rows of width elements, no gaps) and
    // releases its own memory. The owner of `values` keeps them in place while the grid is used,
    // and calls recreate(0, 0) or share() again before they go.
    void share(ColorValue* values, std::int32_t height, std::int32_t width);
    bool shared() const { return data_ != nullptr && data_ != own_.data(); }

    std::int32_t height() const { return height_; }
    std::int32_t width() const { return width_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    ColorValue& at(std::int32_t y, std::int32_t x) { return data_[index(y, x)]; }
    ColorValue at(std::int32_t y, std::int32_t x) const { return data_[index(y, x)]; }

    ColorValue* row(std::int32_t y) { return data_ + index(y, 0); }
    const ColorValue* row(std::int32_t y) const { return data_ + index(y, 0); }
    ColorValue* data() { return data_; }
    const ColorValue* data() const { return data_; }

    // Same size and elements.
    bool operator==(const PixelGrid& other) const;

private:
    std::size_t index(std::int32_t y, std::int32_t x) const
    {
        return std::size_t(y) * std::size_t(width_) + std::size_t(x);
    }

    std::int32_t height_ = 0;
    std::int32_t width_ = 0;
    std::size_t size_ = 0;
    ColorValue* data_ = nullptr; // own_.data() or the shared elements
    using Storage = std::vector<ColorValue, LargeAllocator<ColorValue, true>>;
    Storage own_;
};
