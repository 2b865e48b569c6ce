// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorsource.h"
#include "core/colorvalue.h"
#include "core/resultpixels.h"

#include <cstdint>

// The values the commands hand to each other, one instance for the life of the program.
//
// BackgroundColor and EdgeColor may be replaced at any time, also in the middle of a run (from
// inside the event processing the passes do); the passes read them afresh at every use.
// ImageWidth / ImageHeight / PixelBuffer describe the picture of the last completed run of the
// outline, not the picture that is currently loaded.
struct WorkingState
{
    ColorValue BackgroundColor = kWhite;
    ColorValue EdgeColor = kWhite;
    std::int32_t ScreenTwipsX = 15; // twips per screen pixel, taken once at start-up
    std::int32_t ScreenTwipsY = 15;
    std::int32_t ImageHeight = 0;
    std::int32_t ImageWidth = 0;
    ResultPixels PixelBuffer; // ImageWidth × ImageHeight values, or empty

    // Where the passes read the two colours from: these very members, afresh at every use.
    ColorSource colors() const { return { BackgroundColor, EdgeColor }; }

    // Start-up defaults: both colours white, no picture outlined yet.
    void resetToDefaults(std::int32_t twipsX = 15, std::int32_t twipsY = 15);
};

// Twips per pixel for a screen of `dotsPerInch` logical pixels per inch, rounded to the nearest
// whole number with halves to even: 96 dpi gives 15, 120 gives 12, 192 gives 8 (7.5 -> 8).
std::int32_t TwipsPerPixel(double dotsPerInch);
