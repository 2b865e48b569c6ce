// SPDX-License-Identifier: MIT
#include "core/passes/requestedoutline.h"

#include "core/passes/outlinepasses.h"
#include "core/passes/progress.h"

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

void RequireNoExtras(const OutlineRequest& request)
{
    if (request.UsesExtras())
        throw std::invalid_argument("the passes alone cannot draw this outline");
}

// The shape pixels of `source` by the request's background rule.
MaskBuffer RequestedShapes(
    const OutlineRequest& request, const PictureSurface& source, const std::uint32_t* argb)
{
    const BackgroundRule& rule = request.background;
    MaskBuffer shapes;
    if (rule.byAlpha) {
        std::vector<std::uint8_t> alpha(std::size_t(source.width()) * std::size_t(source.height()));
        for (std::size_t i = 0; i < alpha.size(); ++i)
            alpha[i] = std::uint8_t(argb[i] >> 24);
        shapes = ShapesByAlpha(alpha, rule.alphaThreshold);
    } else {
        shapes = ShapesByColor(source, request.PickBackground(source), rule.tolerance);
    }
    return shapes;
}

OutlineRule StepsOf(const OutlineRequest& request)
{
    OutlineRule steps;
    steps.thickness = request.thickness;
    steps.removeCorners = request.removeCorners;
    steps.inside = request.inside;
    steps.grow = request.grow;
    steps.round = request.shape == OutlineShape::Round;
    return steps;
}

OutlineProgress PercentTexts(const ProgressTexts& progress)
{
    OutlineProgress percent;
    if (progress)
        percent = [&progress](std::int32_t p) { progress(ProgressText(kOutlinePrefix, p)); };
    return percent;
}

} // namespace

PassSettings PassSettingsFor(const OutlineRequest& request, const PictureSurface& source)
{
    return { request.PickBackground(source), request.edge, request.removeCorners };
}

OutlineMask RequestedOutline(const OutlineRequest& request, const PictureSurface& source,
    const std::uint32_t* argb, const ProgressTexts& progress)
{
    if (!request.UsesExtras()) {
        const PixelGrid result = OutlinePicture(source, PassSettingsFor(request, source), progress);
        return OutlineFromResult(source.pixels(), result);
    }

    OutlineRule steps = StepsOf(request);
    if (request.shade)
        steps.shadeColors = source.data();
    return TraceOutline(RequestedShapes(request, source, argb), source.width(), source.height(),
        steps, PercentTexts(progress));
}

OutlineMask RequestedRegion(const OutlineRequest& request, const PictureSurface& source,
    const std::uint32_t* argb, const ProgressTexts& progress)
{
    // The mask-based variants whatever the request: with thickness 1, outside and no growth their
    // outline is the passes' (core/outlineextras.h), and it does not depend on the colours, so an
    // edge colour equal to the background still has its region.
    const MaskBuffer shapes = RequestedShapes(request, source, argb);
    OutlineMask region = TraceOutline(
        shapes, source.width(), source.height(), StepsOf(request), PercentTexts(progress));
    const std::size_t width = std::size_t(source.width());
    const std::size_t margin = std::size_t(region.margin);
    for (std::size_t y = 0; y < std::size_t(source.height()); ++y) {
        const std::uint8_t* from = shapes.data() + y * width;
        std::uint8_t* to
            = region.outline.data() + (y + margin) * std::size_t(region.width) + margin;
        for (std::size_t x = 0; x < width; ++x)
            to[x] = std::uint8_t(to[x] | from[x]);
    }
    return region;
}

void OutlineInPlace(
    const OutlineRequest& request, PictureSurface& picture, const ProgressTexts& progress)
{
    RequireNoExtras(request);
    OutlinePictureInPlace(picture, PassSettingsFor(request, picture), progress);
}

void RunRequestedPasses(const OutlineRequest& request, ColorSource colors,
    const PictureSurface& picSrc, PictureSurface& picDest, PixelView pixelBuffer, PassHost& host,
    OutlineScratch* scratch)
{
    RequireNoExtras(request);
    RunOutlinePasses(picSrc, picDest, pixelBuffer, colors, host, request.removeCorners, scratch);
}
