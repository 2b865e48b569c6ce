// SPDX-License-Identifier: MIT
#include "bench/benchpicture.h"

#include <algorithm>
#include <random>

// Paints a reproducible test picture from one generator seeded by width and height: rectangles and
// discs first, then noise over them. Both stages draw from the same random sequence, so adding,
// dropping or reordering a draw changes everything painted after it.
PictureSurface BenchPicture(std::int32_t width, std::int32_t height)
{
    PictureSurface pic(width, height, kWhite);
    std::mt19937 rng(std::uint32_t(width) * 7919u + std::uint32_t(height));
    // Plain modulo on mt19937 gives the same numbers with every standard library, which the std
    // distributions don't promise. The result is 0 to n - 1, and 0 for n below 1.
    auto below
        = [&rng](std::int32_t n) { return std::int32_t(rng() % std::uint32_t(std::max(n, 1))); };
    const ColorValue palette[] = { 0x00402010, 0x000000C0, 0x0000A000, 0x00C08040, kBlack };
    const std::int64_t area = std::int64_t(width) * height;

    // Shapes: about one per 20 000 pixels, up to a tenth of the picture wide.
    const std::int64_t shapes = std::max<std::int64_t>(1, area / 20000);
    const std::int32_t maxSize = std::max(4, std::min(width, height) / 10);
    for (std::int64_t i = 0; i < shapes; ++i) {
        const ColorValue c = palette[rng() % 5];
        const std::int32_t w = 2 + below(maxSize), h = 2 + below(maxSize);
        const std::int32_t x0 = below(width), y0 = below(height);
        const bool disc = rng() % 2 == 0;
        const std::int64_t r2 = std::int64_t(w / 2) * (w / 2);
        for (std::int32_t y = y0; y < std::min(height, y0 + h); ++y) {
            ColorValue* row = pic.row(y);
            for (std::int32_t x = x0; x < std::min(width, x0 + w); ++x) {
                // Scales dy by w / h so that a disc fills its box as an ellipse: with w = 10 and h
                // = 20 the top row gives -10 * 10 / 20 = -5, just inside r2 = 25.
                const std::int64_t dx = x - x0 - w / 2, dy = (y - y0 - h / 2) * std::int64_t(w) / h;
                if (!disc || dx * dx + dy * dy <= r2)
                    row[x] = c;
            }
        }
    }
    // Noise: a few areas covering about a tenth of the picture, half of their pixels random.
    for (int i = 0; i < 8; ++i) {
        const std::int32_t w = std::max(1, width / 9), h = std::max(1, height / 9);
        // The offset leaves room for the whole area, so the loops below need no clipping: width 90
        // gives w = 9 + 1 = 10 and x0 from 0 to 80.
        const std::int32_t x0 = below(width - w + 1), y0 = below(height - h + 1);
        for (std::int32_t y = y0; y < y0 + h; ++y) {
            ColorValue* row = pic.row(y);
            for (std::int32_t x = x0; x < x0 + w; ++x) {
                const auto r = std::uint32_t(rng());
                // Bit 0 decides whether the pixel changes and the colour comes from bits 8 to 31,
                // so the choice doesn't show in the colour.
                if (r & 1)
                    row[x] = (r >> 8) & 0x00FFFFFF;
            }
        }
    }
    pic.refresh();
    return pic;
}
