// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorvalue.h"
#include "core/largealloc.h"
#include "core/picturesurface.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Outline variants beyond the three passes: thicker outlines, outlines inside the shapes, a canvas
// grown so that shapes at the border get their whole outline, and other rules for what counts as
// background. They work on a mask (shape or background per pixel) instead of on colours.
//
// Masks are row-major, width × height bytes: 1 for a shape pixel, 0 for a background pixel.
// They live in fresh memory of core/largealloc.h, zero from the start, whose pages the threads
// that first write them put in place side by side (a std::vector would zero them on one thread
// first); such a buffer must never grow into room it used before.
//
// One outline step marks every pixel that touches what is marked so far (at the start: the
// shapes); "touches" is one of the 8 neighbours, or with corner removal one of the 4 direct
// neighbours (above, below, left, right). TraceOutline takes `thickness` steps:
// - outside placement (the default): the outline is the background pixels within `thickness` steps
//   of a shape pixel (chessboard distance, or with corner removal city-block distance), so a single
//   pixel grows into a square, or a diamond;
// - inside placement: the outline is the shape pixels within `thickness` steps of a background
//   pixel, i.e. the shapes' own border pixels are recoloured.
// Outside the mask counts as background, as for the passes: nothing lies beyond the border, so a
// shape touching it gets no outline on that side unless the canvas grows first (`grow`: the mask
// is enlarged by `thickness` background pixels on every side), and inside placement treats the
// border like background. With thickness 1, outside placement and no growth, the outline is
// exactly what the three passes paint (background pixel with a non-background 8-neighbour, or
// 4-neighbour with corner removal), whatever the colours.
//
// Round outlines (`round`) are the exact Euclidean rule instead of steps: the outline is the
// background pixels whose centre lies within `thickness` of a shape pixel's centre (inside
// placement: the shape pixels within `thickness` of a background pixel or of the outside), from
// the distance transform of core/distancetransform.h; the corner rule does not apply. Within 1 lie
// exactly the 4 direct neighbours, so thickness 1 is the same as one step with corner removal.
//
// Shaded outlines (`shadeColors` set): each outline pixel also gets the shape pixel whose colour
// it takes (OutlineMask::nearest). With steps, a pixel of the first step takes the darkest shape
// pixel it touches (darkest: lowest Luminance of core/shading.h), and a pixel of each further
// step the darkest of what the pixels of the step before that it touches took; where two are
// equally dark the first in this order wins: above, left, right, below, then (without corner
// removal) above left, above right, below left, below right. Round outlines take the nearest
// shape pixel by Euclidean distance, of equally near ones the leftmost and then the upper one
// (thickness 1 is the step rule, as above). Inside placement takes each pixel's own colour.
//
// The work is two sweeps over the mask whatever the thickness (the round rule: a pass down the
// columns and one along the rows, on several threads). Nothing here is shared between calls:
// separate calls may run on separate threads.

using MaskBuffer = std::vector<std::uint8_t, LargeAllocator<std::uint8_t, true>>;

struct OutlineRule
{
    std::int32_t thickness = 1; // 1 ... kMaxThickness
    bool removeCorners = true; // 4-neighbour steps; off: 8-neighbour steps
    bool inside = false;
    bool grow = false;
    bool round = false; // Euclidean distance instead of steps
    // Shaded outlines: the source's colours as they show (width × height ColorValues, row-major),
    // which decide which shape pixel is darkest; null: no shading.
    const ColorValue* shadeColors = nullptr;
};

inline constexpr std::int32_t kMaxThickness = 65534;
// The largest result TraceOutline makes, in pixels (a 2 GB picture at 4 bytes a pixel): a large
// thickness with growth must fail cleanly rather than exhaust the machine's memory.
inline constexpr std::uint64_t kMaxOutlinePixels = std::uint64_t(1) << 29;

struct OutlineMask
{
    std::int32_t width = 0; // the result's size: the source's plus 2 × margin each way
    std::int32_t height = 0;
    std::int32_t margin = 0; // source pixel (x, y) is result pixel (x + margin, y + margin)
    MaskBuffer outline; // row-major, 1 where the edge colour goes
    // Shaded outlines: for each outline pixel, the index (y × width + x, in this mask) of the
    // shape pixel whose colour it takes; empty without shading.
    std::vector<std::uint32_t> nearest;
};

// Shape pixels by colour: background when every channel is within `tolerance` (0 ... 255) of
// `background`; 0 is the passes' rule (equal colours).
MaskBuffer ShapesByColor(
    const PictureSurface& picture, ColorValue background, std::int32_t tolerance);

// Shape pixels by coverage: background when alpha <= `threshold` (0: only fully transparent
// pixels, whatever colour they hide).
MaskBuffer ShapesByAlpha(const std::vector<std::uint8_t>& alpha, std::int32_t threshold);

// Progress of TraceOutline as a whole number 0 ... 100, before each row of each sweep (round
// outlines: 0 and 50, before each of their two passes, and 100 when done).
using OutlineProgress = std::function<void(std::int32_t percent)>;

// Preconditions: shapes.size() == width × height, 1 <= rule.thickness <= kMaxThickness.
// Throws std::length_error when the grown result has more than kMaxOutlinePixels pixels or a side
// beyond 32 bits (shaded: a result of more than 2^32 pixels), std::bad_alloc when it cannot be
// held. Shading holds 4 more bytes a pixel (8 for steps thicker than 1).
// `shapes` is taken by value: moved in, its memory becomes the outline's.
OutlineMask TraceOutline(MaskBuffer shapes, std::int32_t width, std::int32_t height,
    const OutlineRule& rule, const OutlineProgress& progress = {});

// The outline the passes drew: the pixels where `result` differs from `source` (same size).
OutlineMask OutlineFromResult(ConstPixelView source, ConstPixelView result);

// What goes where in the result. Pixels are 32-bit words in the caller's layout (ColorValue for
// the BMP writer, ARGB for a picture with transparency): outline pixels become `edge`, or with
// `shade` the source word of their mask.nearest pixel darkened by that factor (Darken of
// core/shading.h, with `shadeTop` as the top byte: the outline is opaque); with
// `outlineOnly` every other pixel becomes `background`; otherwise the grown margin becomes
// `background` and every other pixel keeps its source word.
struct OutlinePaint
{
    std::uint32_t edge = 0;
    std::uint32_t background = 0;
    bool outlineOnly = false;
    std::optional<double> shade = std::nullopt; // 0 ... 1; needs the mask's nearest pixels
    std::uint32_t shadeTop = 0;
};

// `source` holds the source's (width − 2 × margin) × (height − 2 × margin) words, `sourceStride`
// words from one row to the next; `out` receives mask.width × mask.height words, `outStride`
// apart. Without a margin and without `outlineOnly`, `out` may be `source` itself (the same
// stride): only outline pixels change then, and a shaded one reads a shape pixel, which no
// outline pixel is, or its own word before it writes it.
void ComposeOutline(const OutlineMask& mask, const std::uint32_t* source, std::size_t sourceStride,
    const OutlinePaint& paint, std::uint32_t* out, std::size_t outStride);
