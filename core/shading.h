// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorvalue.h"

#include <array>
#include <cstdint>

// Shaded outlines: each outline pixel takes the colour of a shape pixel, darkened in linear light.
//
// How dark a colour is: its luminance in linear light, the Rec. 709 weights (0.2126, 0.7152,
// 0.0722) on the sRGB channels decoded to linear values, in whole numbers so that equal colours
// compare equal and the order of two colours is the same on every machine. Lower is darker.
std::uint32_t Luminance(ColorValue c);

// One channel's darkening by `factor` (0 ... 1): the sRGB value decoded to linear light,
// multiplied by 1 − factor, encoded again and rounded to the nearest 8-bit value. Factor 0 keeps
// every value, 1 makes every value 0. The same table serves the three channels of a word in
// either layout (ColorValue or 0xAARRGGBB), since the rule treats them alike.
std::array<std::uint8_t, 256> DarkenTable(double factor);

// The three colour channels of `word` (its low 24 bits) through `table`, with `top` as the top
// byte (0 for a ColorValue, 0xFF000000 for an opaque 0xAARRGGBB word).
inline std::uint32_t Darken(
    std::uint32_t word, const std::array<std::uint8_t, 256>& table, std::uint32_t top)
{
    return top | std::uint32_t(table[word & 0xFF]) | std::uint32_t(table[(word >> 8) & 0xFF]) << 8
        | std::uint32_t(table[(word >> 16) & 0xFF]) << 16;
}
