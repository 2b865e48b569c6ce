// SPDX-License-Identifier: MIT
#include "core/progressnumbers.h"

#include <cmath>

namespace {

std::int32_t Floor(double v) { return std::int32_t(std::floor(v)); }

} // namespace

std::int32_t HorizontalProgress(std::int32_t y, std::int32_t height)
{
    const double fraction = height > 1 ? double(y) / double(height - 1) : 0.0;
    return Floor(fraction / 2.0 * 100.0);
}

std::int32_t VerticalProgress(std::int32_t x, std::int32_t width)
{
    const double fraction = width > 1 ? double(x) / double(width - 1) : 0.0;
    return Floor((fraction / 2.0 + 0.5) * 100.0);
}

std::int32_t CornerProgress(std::int32_t x, std::int32_t width)
{
    const double fraction = width > 1 ? double(x) / double(width - 1) : 0.0;
    return Floor(fraction * 100.0);
}
