// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>

// Round outlines: the pixels whose centre lies within Euclidean distance `radius` of the centre of
// a source pixel, from an exact distance transform (integer distances down the columns, then
// along each row how far each column reaches within the radius, or with `nearest` the lower
// envelope of parabolas). The time does not depend on the radius, and no floating point decides
// a pixel: a pixel is in when its squared distance is at most radius².
//
// `cells` is row-major, width × height bytes, 1 for a shape pixel. The sources are the shape
// pixels (outside placement; beyond the border there is nothing), or with `inside` the background
// pixels and everything beyond the border (so a shape pixel at the border is within 1 of it).
// The outline pixels are the non-source pixels within the radius; `outline` receives 1 for each
// of them, 0 elsewhere; without `nearest` it may be `cells` itself. Up to radius 254 the column
// distances are kept in `outline` until each row is done.
//
// With `nearest` (width × height words, outside placement only) each outline pixel also gets the
// index y × width + x of its nearest shape pixel; among equally near ones the leftmost wins, and
// of those in one column the upper one. Other words of `nearest` are left as they were.
//
// Bands of columns, then of rows, run on the threads of core/rowbands.h. `phase` (if set) is
// called on the calling thread with 0 before the column pass, 50 before the row pass and
// 100 once the outline is whole (a progress display ends at 100 %).
// Preconditions: 1 <= radius <= 65534, width × height cells. Throws std::bad_alloc when the
// working memory (a few rows; above radius 254 also two bytes a cell) cannot be had.
// The picture-sized working memory of RoundOutline, in bytes a cell: none up to radius 254, where
// the column distances are kept in `outline`, 2 above.
std::int32_t RoundOutlineBytesPerCell(std::int32_t radius);

void RoundOutline(const std::uint8_t* cells, std::int32_t width, std::int32_t height,
    std::int32_t radius, bool inside, std::uint8_t* outline, std::uint32_t* nearest,
    const std::function<void(std::int32_t percent)>& phase = {});
