// SPDX-License-Identifier: MIT
#pragma once

#include <QLine>
#include <QPoint>
#include <QRect>
#include <QSize>

// The main window's layout in pixels of its client area. At 15 twips per pixel (96 dpi) these are
// the design rectangles divided by 15; the window is created with them and Main places the same
// rectangles again in screen pixels, so the layout is the same on any screen scale.
namespace layout {

inline constexpr QSize kClientSize { 240, 160 };

struct Placement
{
    const char* control; // objectName of the control
    QRect rect; // left, top, width, height
};

// The controls Main places with PlaceControl, in the order it places them.
inline constexpr Placement kPlaced[] = {
    { "cmdLoad", { 8, 8, 129, 25 } },
    { "cmdRakune", { 8, 40, 129, 25 } },
    { "cmdSave", { 8, 72, 129, 25 } },
    { "cmdBCChange", { 184, 24, 41, 25 } },
    { "cmdFCChange", { 184, 72, 41, 25 } },
    { "Label1", { 152, 8, 36, 12 } },
    { "Label2", { 152, 56, 33, 12 } },
    { "Label3", { 0, 144, 233, 14 } },
    { "picBackColor", { 152, 24, 25, 25 } },
    { "picRakuneColor", { 152, 72, 25, 25 } },
    { "picShowLogo", { 8, 104, 127, 25 } },
    { "chkKadotori", { 152, 108, 97, 20 } },
};

// The separator, from (x1, y1) to (x2, y2), one pixel wide.
inline constexpr QLine kLine1 { 8, 136, 232, 136 };

// Hidden boxes that are never placed: the logo picture (image over mask) and a strip of button
// face, at their design rectangles.
inline constexpr QRect kLogoSrc { 0, 0, 127, 50 };
inline constexpr QRect kFormColor { 8, 16, 127, 25 };

// The logo strip composed into picShowLogo: one half of the logo picture.
inline constexpr QSize kLogoStrip { 127, 25 };

// Offsets of the picture windows from the main window's top-left corner, in screen pixels.
inline constexpr QPoint kPreviewOffset { 20, 200 };
inline constexpr QPoint kRakuneOffset { 70, 250 };

// Client area and picture box size of the picture windows at creation.
inline constexpr QSize kPictureWindowClient { 312, 213 };
inline constexpr QSize kPicSrcSize { 153, 113 };
inline constexpr QSize kPicDestSize { 129, 105 };

} // namespace layout
