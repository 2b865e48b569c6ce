// SPDX-License-Identifier: MIT
#pragma once

// The drivers behind the pass functions of outlinepasses.h (inside core/passes only): one file per
// pass, each walking its rows or columns through the event-processing points (EventPoints) and
// handing the pixel work between two real points to the row kernels in whole rows or blocks.
// Near a real point they go pixel by pixel, so that the point sees exactly the pixels of the
// plain order (literalpasses.h). Within one call of RunOutlinePasses the horizontal pass also
// marks where the two later passes will change pixels (ChangeMasks, null without), so that those
// touch only the marked pixels.

#include "core/colorsource.h"
#include "core/passes/changemasks.h"
#include "core/passes/eventpoints.h"
#include "core/passes/sweepbands.h"
#include "core/picturesurface.h"
#include "core/pixelgrid.h"

// What one call of the passes works on (the sizes checked to agree before a pass starts).
struct PassPictures
{
    const PictureSurface* picSrc; // null for VerticalPass alone, which reads only picDest
    PictureSurface& picDest;
    PixelView pixelBuffer;
    ColorSource colors;
};

void DriveHorizontalPass(const PassPictures& run, EventPoints& points, ChangeMasks* masks);
void DriveVerticalPass(const PassPictures& run, EventPoints& points, ChangeMasks* masks);
void DriveCornerPass(const PassPictures& run, EventPoints& points, ChangeMasks* masks);
// The three passes in one sweep, for a call of RunOutlinePasses in which every point is quiet, in
// the bands of `bands` (the program's own by default; tests make them small so that small
// pictures split).
void SingleSweep(
    const PassPictures& run, PassHost& host, bool removeCorners, const SweepBands& bands = {});
// The same over one picture that is both the source and the result, for OutlinePictureInPlace.
// Throws std::bad_alloc when the few rows it copies cannot be held (the picture is untouched then).
void SingleSweepInPlace(PixelView picture, ColorValue background, ColorValue edge,
    bool removeCorners, const SweepBands& bands = {});
