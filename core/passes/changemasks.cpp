// SPDX-License-Identifier: MIT
#include "core/passes/changemasks.h"

#include <algorithm>
#include <cstring>

// The width is rounded up to whole 64-bit words, so 130 pixels take 3 bands. The masks are views
// into scratch, which must outlive this object and not be resized meanwhile.
ChangeMasks::ChangeMasks(
    std::int32_t width, std::int32_t height, bool corners, OutlineScratch& scratch)
    : bands_((std::size_t(width) + 63) / 64)
    , height_(std::size_t(height))
{
    auto& storage = scratch.words;
    const std::size_t mask = bands_ * height_;
    // Grows but never shrinks, so a smaller picture reuses the memory. Old words may remain until
    // make() has run for every row. The pointers are taken afterwards because resize can move the
    // storage.
    storage.resize(std::max(storage.size(), mask * (corners ? 2 : 1) + bands_ * kStaged * 2));
    vertical_ = storage.data();
    corner_ = corners ? vertical_ + mask : nullptr;
    stage_ = vertical_ + mask * (corners ? 2 : 1);
}

// A set bit means background. Rows must come in order from 0, without gaps, because a flush copies
// all staged rows at once.
void ChangeMasks::make(std::int32_t y, const std::uint64_t* sourceAbove,
    const std::uint64_t* source, const std::uint64_t* sourceBelow, const std::uint64_t* resultAbove,
    const std::uint64_t* result, const std::uint64_t* resultBelow)
{
    const auto row = std::size_t(y);
    if (bands_ == 0)
        return;
    // The words of a few rows are gathered band by band, then go to their bands a cache line at
    // a time.
    const std::size_t staged = row % kStaged;
    std::uint64_t* stageV = stage_;
    std::uint64_t* stageC = stageV + bands_ * kStaged;
    // Keeps background pixels with a non-background pixel above or below.
    for (std::size_t i = 0; i < bands_; ++i)
        stageV[i * kStaged + staged] = result[i] & ~(resultAbove[i] & resultBelow[i]);
    if (corner_)
        makeCorner(stageC + staged, sourceAbove, source, sourceBelow);
    // The last row flushes a partial group: if kStaged were 8 and the height 10, row 9 gives first
    // 8 and count 2.
    if (staged + 1 == kStaged || row + 1 == height_) {
        const std::size_t first = row - staged, count = staged + 1;
        auto flush = [&](std::uint64_t* to, const std::uint64_t* from) {
            if (count == kStaged) {
                std::memcpy(to, from, kStaged * sizeof(std::uint64_t));
                return;
            }
            for (std::size_t r = 0; r < count; ++r)
                to[r] = from[r];
        };
        for (std::size_t i = 0; i < bands_; ++i) {
            flush(vertical_ + i * height_ + first, stageV + i * kStaged);
            if (corner_)
                flush(corner_ + i * height_ + first, stageC + i * kStaged);
        }
    }
}

// Marks pixels touched only diagonally. Unused bits past the width must be set in the inputs, or
// the right edge would see a non-background neighbour.
void ChangeMasks::makeCorner(std::uint64_t* out, const std::uint64_t* above,
    const std::uint64_t* row, const std::uint64_t* below) const
{
    // Word i with the bits of the left (x - 1) and the right (x + 1) neighbours; the words before
    // the first and after the last are all background.
    const std::uint64_t all = ~std::uint64_t(0);
    auto left = [&](const std::uint64_t* bits, std::size_t i) {
        // Bit 0 takes bit 63 of the previous word: pixel 64 sees pixel 63.
        return bits[i] << 1 | (i > 0 ? bits[i - 1] : all) >> 63;
    };
    auto right = [&](const std::uint64_t* bits, std::size_t i, std::uint64_t next) {
        return bits[i] >> 1 | next << 63;
    };
    auto word = [&](std::size_t i, std::uint64_t nextAbove, std::uint64_t nextRow,
                    std::uint64_t nextBelow) {
        const std::uint64_t direct
            = row[i] & above[i] & below[i] & left(row, i) & right(row, i, nextRow);
        const std::uint64_t diagonal = ~(left(above, i) & right(above, i, nextAbove)
            & left(below, i) & right(below, i, nextBelow));
        out[i * kStaged] = direct & diagonal;
    };
    // Cannot wrap, as make() returns early without bands.
    const std::size_t last = bands_ - 1;
    for (std::size_t i = 0; i < last; ++i)
        word(i, above[i + 1], row[i + 1], below[i + 1]);
    word(last, all, all, all);
}
