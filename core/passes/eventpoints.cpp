// SPDX-License-Identifier: MIT
#include "core/passes/eventpoints.h"

// Counts points in 64 bits, taking negative sizes as zero; a picture 3 wide and 2 high has 8
// horizontal, 9 vertical and 3 corner points.
std::uint64_t HorizontalPoints(std::int32_t width, std::int32_t height)
{
    return std::uint64_t(std::max(height, 0)) * (std::uint64_t(std::max(width, 0)) + 1);
}

std::uint64_t VerticalPoints(std::int32_t width, std::int32_t height)
{
    return std::uint64_t(std::max(width, 0)) * (std::uint64_t(std::max(height, 0)) + 1);
}

std::uint64_t CornerPoints(std::int32_t width, std::int32_t)
{
    return std::uint64_t(std::max(width, 0));
}
