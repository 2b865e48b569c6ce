// SPDX-License-Identifier: MIT
#pragma once

// Pictures written as text, so that a failing comparison prints a picture:
//
//     Pic({".....",
//          ".#...",
//          "....."})
//
// Each letter stands for one fixed colour (see Palette()); a colour without a letter prints '?'.

#include "core/picturesurface.h"
#include "core/pixelgrid.h"

#include <QString>
#include <initializer_list>
#include <string_view>

namespace textpic {

constexpr ColorValue kBack = 0x00FFFFFF; // '.'  background (white)
constexpr ColorValue kShape = 0x00402010; // '#'  a shape
constexpr ColorValue kEdge = 0x000000FF; // 'e'  the edge colour used by most tests (red)
constexpr ColorValue kGreen = 0x0000FF00; // 'g'
constexpr ColorValue kBlue = 0x00FF0000; // 'b'
// 'k' is kBlack (0x00000000)

ColorValue ColorOf(char letter); // fails the test (QFAIL-style abort) on an unknown letter
char LetterOf(ColorValue c);

PictureSurface Pic(std::initializer_list<std::string_view> rows);
QString Text(const PictureSurface& surface);
QString Text(ConstPixelView pixels);
// The pixels as a surface, to compare with Text() of a surface.
PictureSurface ToSurface(ConstPixelView pixels);

// Where two pictures first differ (row by row from the top), as text: the position, both colours,
// and the two pictures side by side within `margin` pixels of that one, which is marked below.
// Empty when they are equal; the sizes alone when those differ.
QString FirstDifference(ConstPixelView expected, ConstPixelView actual, std::int32_t margin = 4);

} // namespace textpic
