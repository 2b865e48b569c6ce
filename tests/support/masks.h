// SPDX-License-Identifier: MIT
#pragma once

// Shape masks for the outline tests (row-major, 1 for a shape pixel, 0 for background, as
// core/outlineextras.h takes them).

#include <QRandomGenerator>
#include <cstdint>
#include <vector>

namespace masks {

// `width` × `height` cells, each a shape pixel with a chance of `percent` in 100.
std::vector<std::uint8_t> RandomMask(
    QRandomGenerator& random, std::int32_t width, std::int32_t height, int percent);

// `shapes` (`width` × `height`) with `margin` background cells around it on every side.
std::vector<std::uint8_t> Grown(const std::vector<std::uint8_t>& shapes, std::int32_t width,
    std::int32_t height, std::int32_t margin);

} // namespace masks
