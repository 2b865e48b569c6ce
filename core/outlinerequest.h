// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorvalue.h"
#include "core/outlineextras.h"
#include "core/picturesurface.h"

#include <cstdint>
#include <optional>

// What to outline and how, for every caller: the desktop's start command, the command line, the
// tests and the benchmarks. Where the result goes (a window, a file of some format) is the
// caller's.
//
// Without extras (UsesExtras() false) the outline is the three passes of core/passes/, exactly as
// the desktop program draws it; with any extra it comes from the mask-based variants of
// core/outlineextras.h. The work a request makes is chosen in one place,
// core/passes/requestedoutline.h: a new way to outline is a field here and a branch there, so that
// the callers change only in the control or option that sets the field.

// Which pixels are background, and the background colour.
struct BackgroundRule
{
    std::optional<ColorValue> color; // unset: the colour of pixel (0, 0)
    bool byAlpha = false; // background: alpha <= alphaThreshold, whatever the colour
    std::int32_t alphaThreshold = 0; // 0 ... 255
    std::int32_t tolerance = 0; // 0 ... 255: background when every channel is this close
};

// How a thick outline grows: by steps (a square without corner removal, a diamond with it), or
// round, by Euclidean distance (see core/outlineextras.h).
enum class OutlineShape { Steps, Round };

struct OutlineRequest
{
    BackgroundRule background;
    ColorValue edge = kBlack;
    bool removeCorners = true; // for Steps; Round has no corners to remove

    // Extras.
    std::int32_t thickness = 1; // 1 ... kMaxThickness outline steps
    bool grow = false; // enlarge the canvas by the thickness on every side
    bool inside = false; // recolour the shapes' own border pixels
    bool outlineOnly = false; // only the outline on the background
    OutlineShape shape = OutlineShape::Steps;
    // Unset: the edge colour; else each outline pixel is its shape's colour darkened by this
    // factor 0 ... 1 (see core/shading.h).
    std::optional<double> shade = std::nullopt;

    // Whether the mask-based variants make the outline rather than the passes.
    bool UsesExtras() const;

    // The background colour of `picture` (opaque ColorValues) under this rule: the given colour,
    // else the colour of pixel (0, 0); by the alpha rule white, which transparent pixels are
    // composited over. The only place that decides it: the load command of the desktop, the
    // passes and the extras all take it from here. Precondition: `picture` is not empty.
    ColorValue PickBackground(const PictureSurface& picture) const;
    // The same choice in 0xAARRGGBB words, for a picture that keeps its own alpha and whose pixel
    // (0, 0) is `topLeft`: the given colour opaque, else pixel (0, 0) as it is (alpha included);
    // by the alpha rule transparent (0).
    std::uint32_t PickBackgroundArgb(std::uint32_t topLeft) const;
};

// The margin by which the result is larger than the source on every side.
std::int32_t GrownMargin(const OutlineRequest& request);

// What ComposeOutline paints for `request`: in ColorValue words over the opaque `source`, or in
// 0xAARRGGBB words over a source that keeps its alpha (`topLeft` its pixel (0, 0)). Outline-only
// leaves the background transparent where the words can say so.
OutlinePaint OpaquePaint(const OutlineRequest& request, const PictureSurface& source);
OutlinePaint ArgbPaint(const OutlineRequest& request, std::uint32_t topLeft);
