#include "core/pixelgrid.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

PixelGrid& PixelGrid::operator=(const PixelGrid& other)
{
    if (this == &other)
        return *this;
    Storage copy(other.data_, other.data_ + other.size_);
    own_.swap(copy);
    data_ = own_.data();
    size_ = other.size_;
    height_ = other.height_;
    width_ = other.width_;
    return *this;
}

PixelGrid& PixelGrid::operator=(PixelGrid&& other) noexcept
{
    if (this == &other)
        return *this;
    const bool shared = other.shared();
    own_ = std::move(other.own_);
    data_ = shared ? other.data_ : own_.data();
    size_ = other.size_;
    height_ = other.height_;
    width_ = other.width_;
    other.own_.clear();
    other.data_ = nullptr;
    other.size_ = 0;
    other.height_ = other.width_ = 0;
    return *this;
}

void PixelGrid::recreate(std::int32_t height, std::int32_t width)
{
    if (height < 0 || width < 0)
        throw std::length_error("negative picture size");
    const std::size_t count = std::size_t(height) * std::size_t(width);
    if (count == own_.size() && !shared()) {
        // Same number of elements: the memory is reused (no fresh allocation to fault in).
        std::fill(own_.begin(), own_.end(), 0);
    } else {
        // Release the old contents first so that the old and the new grid never coexist.
        Storage().swap(own_);
        data_ = nullptr;
        size_ = 0;
        height_ = width_ = 0;
        own_.resize(count); // fresh memory, zero already
    }
    data_ = own_.data();
    size_ = count;
    height_ = height;
    width_ = width;
}

void PixelGrid::share(ColorValue* values, std::int32_t height, std::int32_t width)
{
    if (height < 0 || width < 0)
        throw std::length_error("negative picture size");
    Storage().swap(own_);
    size_ = std::size_t(height) * std::size_t(width);
    data_ = size_ > 0 ? values : nullptr;
    height_ = height;
    width_ = width;
}

bool PixelGrid::operator==(const PixelGrid& other) const
{
    return height_ == other.height_ && width_ == other.width_
        && std::equal(data_, data_ + size_, other.data_);
}
