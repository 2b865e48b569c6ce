// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The border of a region of pixels as closed paths along the pixel edges, for writers of vector
// outlines (export/svgwriter.h).
//
// A region is a mask as in core/outlineextras.h: width × height bytes, row-major, nonzero inside.
// Pixel (x, y) is the square [x, x + 1] × [y, y + 1], so every corner of the border has whole
// coordinates from 0 to width and 0 to height; outside the mask is outside the region.
//
// The border is every unit edge between a pixel inside and one outside (or the picture's edge),
// joined into loops. Each loop keeps the region on its right as the picture is seen (x to the
// right, y down): outer borders run clockwise on screen, holes anticlockwise. Pixels count as
// connected through their edges only: where two region pixels touch only at a corner, the loops
// turn there so that each keeps to its own pixel, and the two pixels belong to separate loops
// (the background around them is then one loop that touches itself at that point). Whatever the
// grouping, the edges are the same, so the even-odd rule (and the non-zero rule, thanks to the
// orientation) fills exactly the region's pixels.

struct PathPoint
{
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const PathPoint&) const = default;
};

// One loop: its corners in order, the closing edge from the last back to the first implied. The
// first edge runs to the right (+x), and the edges alternate between horizontal and vertical, so
// a loop has an even number of corners, at least four, and no two collinear edges follow each
// other.
using BorderLoop = std::vector<PathPoint>;

// Calls `each` once for every loop of the border, in the order of each loop's top-left edge
// (rows from the top, then from the left). The loop handed over is reused for the next one, so
// that memory follows the longest loop, beside one bit a pixel for the edges already followed.
// Preconditions: region holds width × height bytes; width, height >= 0.
void TraceBorder(const std::uint8_t* region, std::int32_t width, std::int32_t height,
    const std::function<void(const BorderLoop&)>& each);

// How far a smoothed loop may stray from the exact border, in pixels. Below half a pixel, so that
// no pixel centre (each at least half a pixel from the border) changes side.
inline constexpr double kSmoothTolerance = 0.45;

// A simplified loop for `loop` (from TraceBorder): the polygon whose edges cut each corner at
// the middles of its two unit edges, thinned by Douglas-Peucker while every corner and edge of the
// exact border between two kept points stays within `tolerance` of the straight line between
// them. Every point of the result then lies within `tolerance` of the exact border, and every
// point of the border within `tolerance` of the result. The points are in half pixels: twice the
// coordinates, as every kept point lies on the half-pixel grid. Precondition: 0 < tolerance < 0.5.
std::vector<PathPoint> SmoothLoop(const BorderLoop& loop, double tolerance = kSmoothTolerance);
