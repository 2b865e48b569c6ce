// SPDX-License-Identifier: MIT
#pragma once

// The three outline passes written the plain way, one pixel and one event-processing point at a
// time, exactly in the order of the algorithm: the readable definition of what the passes do.
// The engine (outlinepasses.h) must match them at every real event-processing point: same pixels
// in the result and the buffer, same caption, same refreshed area. tests/tst_fastengine.cpp holds
// the two against each other on random pictures, with colours changed mid-run.
//
// These call host.processEvents() at every point and never ask for quiet points, read the colours
// from `colors` at every use, and use only getPixel/setPixel on the surfaces. Nothing in the
// program runs them: they are far too slow for a picture of any size.

#include "core/colorsource.h"
#include "core/passes/passhost.h"
#include "core/picturesurface.h"
#include "core/pixelgrid.h"

namespace literal {

void HorizontalPass(const PictureSurface& picSrc, PictureSurface& picDest, PixelView pixelBuffer,
    ColorSource colors, PassHost& host);
void VerticalPass(
    PictureSurface& picDest, PixelView pixelBuffer, ColorSource colors, PassHost& host);
void CornerPass(const PictureSurface& picSrc, PictureSurface& picDest, PixelView pixelBuffer,
    ColorSource colors, PassHost& host);
void RunOutlinePasses(const PictureSurface& picSrc, PictureSurface& picDest, PixelView pixelBuffer,
    ColorSource colors, PassHost& host, bool removeCorners);

} // namespace literal
