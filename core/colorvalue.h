// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// A colour as the program stores and compares it: 0x00BBGGRR, red in bits 0-7, green in 8-15,
// blue in 16-23, bits 24-31 zero for every colour the program produces or reads from a picture.
// Colours are always compared as whole 32-bit values.
using ColorValue = std::uint32_t;

constexpr ColorValue kWhite = 0x00FFFFFFu;
constexpr ColorValue kBlack = 0x00000000u;

constexpr ColorValue MakeColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return ColorValue(red) | ColorValue(green) << 8 | ColorValue(blue) << 16;
}

constexpr std::uint8_t RedOf(ColorValue c) { return std::uint8_t(c); }
constexpr std::uint8_t GreenOf(ColorValue c) { return std::uint8_t(c >> 8); }
constexpr std::uint8_t BlueOf(ColorValue c) { return std::uint8_t(c >> 16); }

// A colour as an opaque 0xAARRGGBB word, the layout of pictures that keep their alpha.
constexpr std::uint32_t OpaqueArgb(ColorValue c)
{
    return 0xFF000000u | std::uint32_t(RedOf(c)) << 16 | std::uint32_t(GreenOf(c)) << 8
        | std::uint32_t(BlueOf(c));
}
