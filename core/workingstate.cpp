// SPDX-License-Identifier: MIT
#include "core/workingstate.h"

#include <cmath>

void WorkingState::resetToDefaults(std::int32_t twipsX, std::int32_t twipsY)
{
    BackgroundColor = kWhite;
    EdgeColor = kWhite;
    ScreenTwipsX = twipsX;
    ScreenTwipsY = twipsY;
    ImageHeight = 0;
    ImageWidth = 0;
    PixelBuffer.release();
}

std::int32_t TwipsPerPixel(double dotsPerInch)
{
    // The screen reports twips per pixel as a single-precision value.
    const float twips = float(1440.0 / dotsPerInch);
    // nearbyint rounds halves to even in the default rounding mode.
    return std::int32_t(std::nearbyint(twips));
}
