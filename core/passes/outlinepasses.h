// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorsource.h"
#include "core/passes/changemasks.h"
#include "core/passes/eventpoints.h"
#include "core/passes/passhost.h"
#include "core/passes/progress.h"
#include "core/picturesurface.h"
#include "core/pixelgrid.h"
#include "core/runmemory.h"

#include <cstdint>

// The three outline passes.
//
// A background pixel is one whose colour equals the background colour. The line passes paint
// every background pixel that has a non-background neighbour along the row (HorizontalPass,
// reading picSrc) and then along the column (VerticalPass, reading the horizontal result back from
// picDest), so diagonal touches count; CornerPass clears again the painted pixels whose four direct
// source neighbours are all background. Outside the picture, the background colour stands in: no
// pixel outside a surface is ever read.
//
// Colours are not copied when a pass starts: BackgroundColor and EdgeColor count as read from
// `colors` at every use, so a colour changed from inside host.processEvents() takes effect from the
// next pixel, and pixels already done are not revisited. (Since only event processing can change
// them, the passes read them once after each real event-processing point; see passhost.h.)
//
// Every pixel written to picDest is written to pixelBuffer too, so after each pass the two hold
// the same colours. pixelBuffer may be a view of picDest's own pixels (which the passes never read
// back from the buffer), so that one copy serves. picSrc, picDest and pixelBuffer have the same
// size; otherwise the call throws std::invalid_argument before it changes anything.
//
// How the work is done (the event-processing points and the host, the drivers, the change masks,
// the row kernels) is told in passhost.h, drivers.h, changemasks.h and core/kernels/rowkernels.h;
// the plain order that all of it must match is written out in literalpasses.h.

void HorizontalPass(const PictureSurface& picSrc, PictureSurface& picDest, PixelView pixelBuffer,
    ColorSource colors, PassHost& host);
void VerticalPass(
    PictureSurface& picDest, PixelView pixelBuffer, ColorSource colors, PassHost& host);
void CornerPass(const PictureSurface& picSrc, PictureSurface& picDest, PixelView pixelBuffer,
    ColorSource colors, PassHost& host);

// The memory a run takes per pixel is RunBytesPerPixel (core/runmemory.h).

// The three passes in order; CornerPass only with corner removal on. `scratch` (may be null)
// is working memory kept from call to call.
void RunOutlinePasses(const PictureSurface& picSrc, PictureSurface& picDest, PixelView pixelBuffer,
    ColorSource colors, PassHost& host, bool removeCorners, OutlineScratch* scratch = nullptr);
