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

    const BackgroundRule& rule = request.background;
    std::vector<std::uint8_t> shapes;
    if (rule.byAlpha) {
        std::vector<std::uint8_t> alpha(std::size_t(source.width()) * std::size_t(source.height()));
        for (std::size_t i = 0; i < alpha.size(); ++i)
            alpha[i] = std::uint8_t(argb[i] >> 24);
        shapes = ShapesByAlpha(alpha, rule.alphaThreshold);
    } else {
        shapes = ShapesByColor(source, request.PickBackground(source), rule.tolerance);
    }
    OutlineRule steps;
    steps.thickness = request.thickness;
    steps.removeCorners = request.removeCorners;
    steps.inside = request.inside;
    steps.grow = request.grow;
    steps.round = request.shape == OutlineShape::Round;
    if (request.shade)
        steps.shadeColors = source.data();
    OutlineProgress percent;
    if (progress)
        percent = [&progress](std::int32_t p) { progress(ProgressText(kOutlinePrefix, p)); };
    return TraceOutline(std::move(shapes), source.width(), source.height(), steps, percent);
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
