// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorsource.h"
#include "core/outlineextras.h"
#include "core/outlinerequest.h"
#include "core/passes/changemasks.h"
#include "core/passes/outlinepicture.h"
#include "core/passes/passhost.h"
#include "core/picturesurface.h"
#include "core/pixelgrid.h"

#include <cstdint>

// From a request (core/outlinerequest.h) to the work that draws it: the passes without extras,
// the mask-based variants of core/outlineextras.h with them. Every caller goes through here, so
// that this is the one place that chooses.

// The passes' settings for `source`: the picked background, the edge colour, the corner rule.
PassSettings PassSettingsFor(const OutlineRequest& request, const PictureSurface& source);

// The outline `request` draws on `source`, as a mask (see core/outlineextras.h): from the passes
// without extras, else from the mask-based variants. `argb` holds the source's own 0xAARRGGBB
// words row after row; it is read only by the alpha rule and may be null without it. `progress`
// receives the progress texts (the passes' own, or "ラクネ中... N%" of the variants). Throws
// std::length_error when the grown result is too large, std::bad_alloc when it cannot be held.
OutlineMask RequestedOutline(const OutlineRequest& request, const PictureSurface& source,
    const std::uint32_t* argb, const ProgressTexts& progress = {});

// The region a path of the outline encloses (a mask in OutlineMask's `outline`, of the result's
// size): the shapes and their outline together, by every setting of the request (the background
// rule, thickness, corner rule, growth); with inside placement the shapes alone, whose border
// pixels the outline recolours; outline-only changes nothing, as it is about what is painted
// beside the outline. `argb` and `progress` as for RequestedOutline. Throws as RequestedOutline.
OutlineMask RequestedRegion(const OutlineRequest& request, const PictureSurface& source,
    const std::uint32_t* argb, const ProgressTexts& progress = {});

// The outline of a request without extras written over `picture`'s own pixels (see
// OutlinePictureInPlace). Throws std::invalid_argument, with `picture` as it was, for a request
// with extras, which need a result of their own.
void OutlineInPlace(
    const OutlineRequest& request, PictureSurface& picture, const ProgressTexts& progress = {});

// The desktop's run: the passes of a request without extras on surfaces the caller holds (see
// RunOutlinePasses in core/passes/outlinepasses.h). The two colours are read through `colors` at
// every use rather than from the request, since the colour commands may change them while the
// passes run; the request gives everything that is fixed for the run. Throws
// std::invalid_argument before it changes anything for a request with extras.
void RunRequestedPasses(const OutlineRequest& request, ColorSource colors,
    const PictureSurface& picSrc, PictureSurface& picDest, PixelView pixelBuffer, PassHost& host,
    OutlineScratch* scratch = nullptr);
