// SPDX-License-Identifier: MIT
#include "core/outlinerequest.h"

namespace {

// The one rule for the background colour, in whichever words the caller's picture has:
// `topLeft` its pixel (0, 0), `byAlpha` what stands for the background by the alpha rule.
template <typename Word>
Word Pick(const BackgroundRule& rule, Word topLeft, Word given, Word byAlpha)
{
    if (rule.byAlpha)
        return byAlpha;
    return rule.color ? given : topLeft;
}

} // namespace

bool OutlineRequest::UsesExtras() const
{
    return background.byAlpha || background.tolerance > 0 || thickness > 1 || grow || inside
        || outlineOnly || shape == OutlineShape::Round || shade.has_value();
}

ColorValue OutlineRequest::PickBackground(const PictureSurface& picture) const
{
    return Pick(background, picture.getPixel(0, 0), background.color.value_or(kWhite), kWhite);
}

std::uint32_t OutlineRequest::PickBackgroundArgb(std::uint32_t topLeft) const
{
    return Pick(
        background, topLeft, OpaqueArgb(background.color.value_or(kWhite)), std::uint32_t(0));
}

std::int32_t GrownMargin(const OutlineRequest& request)
{
    return request.grow ? request.thickness : 0;
}

OutlinePaint OpaquePaint(const OutlineRequest& request, const PictureSurface& source)
{
    OutlinePaint paint;
    paint.edge = request.edge;
    paint.background = request.PickBackground(source);
    paint.outlineOnly = request.outlineOnly;
    paint.shade = request.shade;
    return paint;
}

OutlinePaint ArgbPaint(const OutlineRequest& request, std::uint32_t topLeft)
{
    OutlinePaint paint;
    paint.edge = OpaqueArgb(request.edge);
    paint.background = request.outlineOnly ? 0 : request.PickBackgroundArgb(topLeft);
    paint.outlineOnly = request.outlineOnly;
    paint.shade = request.shade;
    paint.shadeTop = 0xFF000000u;
    return paint;
}
