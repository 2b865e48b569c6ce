// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorvalue.h"
#include "core/largealloc.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// Pixels in memory: width × height ColorValues, row by row from the top, each row right after the
// one before (row y starts at data() + y * width). Everything here is addressed (x, y): x the
// column, 0 at the left; y the row, 0 at the top. Sizes are written Size { width, height }, or
// with the names spelt out (Size { .width = w, .height = h }), so that a call cannot swap the two.
//
// PixelGrid owns its pixels. PixelView and ConstPixelView are views of pixels that belong to
// somebody else (a grid, a surface): they own nothing, and the owner keeps the pixels in place
// for as long as a view is used.

struct Size
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t pixelCount() const { return std::size_t(width) * std::size_t(height); }
    bool operator==(const Size&) const = default;
};

template <class Pixel> class BasicPixelView
{
public:
    BasicPixelView() = default;
    BasicPixelView(Pixel* pixels, Size size)
        : pixels_(pixels)
        , size_(size)
    { }
    // A view of writable pixels may be used as a read-only one.
    template <class Other>
    requires(std::is_const_v<Pixel>&& std::is_same_v<const Other, Pixel>)
        BasicPixelView(BasicPixelView<Other> other)
        : pixels_(other.data())
        , size_(other.size())
    { }

    Size size() const { return size_; }
    std::int32_t width() const { return size_.width; }
    std::int32_t height() const { return size_.height; }
    std::size_t pixelCount() const { return size_.pixelCount(); }
    bool empty() const { return pixelCount() == 0; }

    // Precondition: 0 <= x < width(), 0 <= y < height().
    ColorValue pixel(std::int32_t x, std::int32_t y) const { return pixels_[index(x, y)]; }
    void setPixel(std::int32_t x, std::int32_t y, ColorValue c) const
        requires(!std::is_const_v<Pixel>)
    {
        pixels_[index(x, y)] = c;
    }
    Pixel* row(std::int32_t y) const { return pixels_ + index(0, y); }
    Pixel* data() const { return pixels_; }

private:
    std::size_t index(std::int32_t x, std::int32_t y) const
    {
        return std::size_t(y) * std::size_t(size_.width) + std::size_t(x);
    }

    Pixel* pixels_ = nullptr;
    Size size_;
};

using PixelView = BasicPixelView<ColorValue>;
using ConstPixelView = BasicPixelView<const ColorValue>;

// Same size and pixels.
bool SamePixels(ConstPixelView a, ConstPixelView b);

class PixelGrid
{
public:
    PixelGrid() = default;
    // Every pixel 0. Throws std::length_error / std::bad_alloc when the grid cannot be held.
    explicit PixelGrid(Size size) { recreate(size); }
    // A grid of its own with the pixels of `pixels`.
    explicit PixelGrid(ConstPixelView pixels);
    PixelGrid(const PixelGrid& other)
        : PixelGrid(other.view())
    { }
    PixelGrid(PixelGrid&& other) noexcept;
    PixelGrid& operator=(const PixelGrid& other);
    PixelGrid& operator=(PixelGrid&& other) noexcept;

    // Discards the contents and makes the grid `size`, every pixel 0. The memory is reused when
    // the pixel count stays the same; otherwise the old memory goes before the new is taken, so
    // that the old and the new grid never coexist. Throws std::length_error / std::bad_alloc
    // when the grid cannot be held (it is empty then).
    void recreate(Size size);
    // The same without the zeroing, for a caller that writes every pixel next: fresh memory is
    // zero, reused memory keeps whatever it held.
    void recreateForOverwrite(Size size);

    Size size() const { return size_; }
    std::int32_t width() const { return size_.width; }
    std::int32_t height() const { return size_.height; }
    std::size_t pixelCount() const { return pixels_.size(); }
    bool empty() const { return pixels_.empty(); }

    // Precondition: 0 <= x < width(), 0 <= y < height().
    ColorValue pixel(std::int32_t x, std::int32_t y) const { return pixels_[index(x, y)]; }
    void setPixel(std::int32_t x, std::int32_t y, ColorValue c) { pixels_[index(x, y)] = c; }
    ColorValue* row(std::int32_t y) { return pixels_.data() + index(0, y); }
    const ColorValue* row(std::int32_t y) const { return pixels_.data() + index(0, y); }
    ColorValue* data() { return pixels_.data(); }
    const ColorValue* data() const { return pixels_.data(); }

    PixelView view() { return { pixels_.data(), size_ }; }
    ConstPixelView view() const { return { pixels_.data(), size_ }; }
    operator PixelView() & { return view(); }
    operator ConstPixelView() const& { return view(); }
    operator ConstPixelView() const&& = delete; // would outlive the pixels

    bool operator==(const PixelGrid& other) const { return SamePixels(view(), other.view()); }

private:
    std::size_t index(std::int32_t x, std::int32_t y) const
    {
        return std::size_t(y) * std::size_t(size_.width) + std::size_t(x);
    }

    // Zeroed memory, and no second zeroing when the vector grows without a value.
    using Storage = std::vector<ColorValue, LargeAllocator<ColorValue, true>>;
    Storage pixels_;
    Size size_;
};
