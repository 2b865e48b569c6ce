// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorvalue.h"

#include <QStringView>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// A colour as Qt's colour parser (QColor::fromString of Qt 6.4) reads it, here in QtCore alone:
// the names are a table of our own, so that a colour option never loads QtGui, which a plain BMP
// run does not need (cli/pictureformats.h). tests/tst_colornames.cpp holds it to QColor.
//
// Qt's rules, kept exactly:
// - '#' and then 3, 6, 9 or 12 hex digits (either case): red, green and blue of 4, 8, 12 or 16
//   bits, brought to 8 bits as QColor does (a 4-bit digit twice, wider ones rounded); 8 digits
//   are alpha, red, green, blue. Nothing may stand before the '#' or after the digits.
// - Otherwise an SVG colour name in any ASCII case, with spaces and tabs anywhere in it ignored
//   (no other white space); more than 255 characters, spaces included, are refused. Qt reads the
//   name as Latin-1 text that ends at the first character outside Latin-1 or at a NUL, so "red"
//   followed by such a character and anything after it is red.
//
// Only opaque colours are taken: nullopt for text Qt refuses and for what it reads with an alpha
// below 255 (its name "transparent", "#00rrggbb").
std::optional<ColorValue> ColorFromString(QStringView text);

// The SVG colour names that Qt knows and that are opaque (all of them but "transparent"), in
// lower case and sorted, each with its colour as 0xRRGGBB.
struct NamedColor
{
    std::string_view name;
    std::uint32_t rgb;
};
std::span<const NamedColor> SvgColorNames();
