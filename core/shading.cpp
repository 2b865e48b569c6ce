// SPDX-License-Identifier: MIT
#include "core/shading.h"

#include <algorithm>
#include <cmath>

namespace {

double ToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double FromLinear(double v)
{
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Linear light of each 8-bit sRGB value in 1/65535, and the weights in 1/10000: a luminance
// fits in 32 bits (at most 65535 × 10000).
struct LinearTable
{
    std::array<std::uint32_t, 256> value {};
    LinearTable()
    {
        for (std::size_t i = 0; i < value.size(); ++i)
            value[i] = std::uint32_t(std::lround(ToLinear(double(i) / 255) * 65535));
    }
};

constexpr std::uint32_t kRedWeight = 2126;
constexpr std::uint32_t kGreenWeight = 7152;
constexpr std::uint32_t kBlueWeight = 722;

} // namespace

std::uint32_t Luminance(ColorValue c)
{
    static const LinearTable linear;
    return kRedWeight * linear.value[RedOf(c)] + kGreenWeight * linear.value[GreenOf(c)]
        + kBlueWeight * linear.value[BlueOf(c)];
}

std::array<std::uint8_t, 256> DarkenTable(double factor)
{
    const double keep = 1 - std::clamp(factor, 0.0, 1.0);
    std::array<std::uint8_t, 256> table {};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double v = FromLinear(ToLinear(double(i) / 255) * keep) * 255;
        table[i] = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
    return table;
}
