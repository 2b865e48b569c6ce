#pragma once

// The three outline passes written the plain way, one pixel and one event-processing point at a
// time, exactly in the order of the algorithm: the reference that the engine in core/ is compared
// with. They call host.processEvents() at every point and never ask for quiet points.

#include "core/outlinepasses.h"

namespace literal {

void HorizontalPass(
    WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest, PassHost& host);
void VerticalPass(WorkingState& state, PictureSurface& picDest, PassHost& host);
void CornerPass(
    WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest, PassHost& host);
void RunOutlinePasses(WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest,
    PassHost& host, bool removeCorners);

} // namespace literal
