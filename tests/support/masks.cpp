// SPDX-License-Identifier: MIT
#include "tests/support/masks.h"

#include <cstddef>

namespace masks {

std::vector<std::uint8_t> RandomMask(
    QRandomGenerator& random, std::int32_t width, std::int32_t height, int percent)
{
    std::vector<std::uint8_t> mask(std::size_t(width) * std::size_t(height));
    for (auto& cell : mask)
        cell = int(random.bounded(100)) < percent;
    return mask;
}

std::vector<std::uint8_t> Grown(const std::vector<std::uint8_t>& shapes, std::int32_t width,
    std::int32_t height, std::int32_t margin)
{
    const std::int32_t w = width + 2 * margin;
    std::vector<std::uint8_t> grown(std::size_t(w) * std::size_t(height + 2 * margin));
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            grown[std::size_t(y + margin) * std::size_t(w) + std::size_t(x + margin)]
                = shapes[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    return grown;
}

} // namespace masks
