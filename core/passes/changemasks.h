// SPDX-License-Identifier: MIT
#pragma once

#include "core/largealloc.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Working memory of RunOutlinePasses (up to two bits a pixel: the change masks below) that a
// caller running one picture after another keeps from one call to the next, so that it is not
// allocated and faulted in anew. The passes touch it row by row as they go, in ordinary pages
// (core/largealloc.h).
struct OutlineScratch
{
    std::vector<std::uint64_t, LargeAllocator<std::uint64_t, true>> words;
};

// Where the vertical and the corner pass will change pixels, worked out by the horizontal pass
// while it streams the rows anyway: one bit per pixel.
//
// The masks hold for a run in which the background colour stays the one it had when the run
// began (EventPoints::backgroundSteady()). The edge colour may change at any point. Then
// - the vertical pass changes exactly the pixels of the vertical mask: with the background fixed,
//   its rule paints a pixel when the horizontal result there is background and the one above or
//   below is not, whatever the edge colour; every other pixel keeps its horizontal result, which
//   PixelBuffer holds already;
// - the corner pass clears only pixels of the corner mask: a source pixel that is not background
//   keeps its colour through both line passes (so the result there equals the source), and one
//   whose eight neighbours are all background is never painted. Such a pixel is cleared when its
//   result is the edge colour of that moment and that colour is not the background.
// So these passes touch only the marked pixels. Once the background has changed, they fall back
// on reading every pixel.
//
// Layout: a 64-bit word holds 64 columns of one row, and the words of one band of 64 columns
// follow each other from the top row down, so that a block of columns reads its mask in order.
class ChangeMasks
{
public:
    // The masks live in `scratch`, which grows when it is too small.
    ChangeMasks(std::int32_t width, std::int32_t height, bool corners, OutlineScratch& scratch);
    // Words of background bits in one row (see BackgroundBits in core/kernels/rowkernels.h).
    std::size_t bands() const { return bands_; }
    bool corners() const { return corner_ != nullptr; }

    // The masks of row y from the background bits of the source rows above, at and below y and
    // of the horizontal results of those rows. Called for the rows in order, each once.
    void make(std::int32_t y, const std::uint64_t* sourceAbove, const std::uint64_t* source,
        const std::uint64_t* sourceBelow, const std::uint64_t* resultAbove,
        const std::uint64_t* result, const std::uint64_t* resultBelow);

    // fn(x, y) for every marked pixel of the columns x0 <= x < x1.
    template <class Fn> void forVertical(std::int32_t x0, std::int32_t x1, Fn fn) const
    {
        forEach(vertical_, x0, x1, fn);
    }
    template <class Fn> void forCorner(std::int32_t x0, std::int32_t x1, Fn fn) const
    {
        forEach(corner_, x0, x1, fn);
    }

private:
    static constexpr std::size_t kStaged = 8;

    // The corner words of one row into out[band * kStaged].
    void makeCorner(std::uint64_t* out, const std::uint64_t* above, const std::uint64_t* row,
        const std::uint64_t* below) const;

    template <class Fn>
    void forEach(const std::uint64_t* bits, std::int32_t x0, std::int32_t x1, Fn fn) const
    {
        if (x0 >= x1)
            return;
        const std::int32_t first = x0 >> 6, last = (x1 - 1) >> 6;
        for (std::int32_t band = first; band <= last; ++band) {
            std::uint64_t keep = ~std::uint64_t(0);
            if (band == first)
                keep &= ~std::uint64_t(0) << (x0 & 63);
            if (band == last && (x1 & 63) != 0)
                keep &= ~std::uint64_t(0) >> (64 - (x1 & 63));
            const std::uint64_t* words = bits + std::size_t(band) * height_;
            for (std::size_t y = 0; y < height_; ++y)
                for (std::uint64_t word = words[y] & keep; word != 0; word &= word - 1)
                    fn(band * 64 + __builtin_ctzll(word), std::int32_t(y));
        }
    }

    std::size_t bands_, height_;
    // Every word is written by make() before it is read.
    std::uint64_t *vertical_, *corner_, *stage_;
};
