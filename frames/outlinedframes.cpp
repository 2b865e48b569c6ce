// SPDX-License-Identifier: MIT
#include "frames/outlinedframes.h"

#include "core/outlineextras.h"
#include "core/passes/requestedoutline.h"
#include "export/gifwriter.h"

#include <algorithm>
#include <vector>

namespace {

// A frame over white, for the passes: ColorValues of the opaque pixels, white for transparent ones.
void OverWhite(const std::uint32_t* argb, PictureSurface& surface)
{
    const std::size_t pixels = std::size_t(surface.width()) * std::size_t(surface.height());
    ColorValue* out = surface.data();
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t c = argb[i];
        out[i] = (c >> 24) == 0
            ? kWhite
            : MakeColor(std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c));
    }
    surface.markChanged({ 0, 0, surface.width(), surface.height() });
}

} // namespace

bool OutlineEveryFrame(GifFrames& frames, OutlineRequest& request, bool keepsAlpha,
    const ProgressTexts& progress, const OutlinedFrame& each, std::string* why)
{
    const std::int64_t margin = GrownMargin(request);
    const std::int64_t width = frames.width() + 2 * margin, height = frames.height() + 2 * margin;
    PictureSurface source(frames.width(), frames.height());
    std::vector<std::uint32_t> composed(std::size_t(width) * std::size_t(height));
    for (std::int32_t i = 0; i < frames.frameCount(); ++i) {
        if (!frames.next(why))
            return false;
        const std::uint32_t* argb = frames.canvas();
        OverWhite(argb, source);
        // The background of the first frame holds for all.
        if (i == 0 && !request.background.color && !request.background.byAlpha)
            request.background.color = request.PickBackground(source);
        const OutlineMask mask = RequestedOutline(request, source, argb, progress);
        if (keepsAlpha) {
            ComposeOutline(mask, argb, std::size_t(source.width()), ArgbPaint(request, argb[0]),
                composed.data(), std::size_t(mask.width));
        } else {
            ComposeOutline(mask, source.data(), std::size_t(source.width()),
                OpaquePaint(request, source), composed.data(), std::size_t(mask.width));
            std::transform(composed.begin(), composed.end(), composed.begin(), OpaqueArgb);
        }
        each(i, composed.data(), frames.delay());
    }
    return true;
}

bool WriteOutlinedGif(GifFrames& frames, OutlineRequest request, OutputFile& out,
    const ProgressTexts& progress, const std::function<void(std::int32_t index)>& quantised,
    std::string* why)
{
    const std::int64_t margin = GrownMargin(request);
    const std::int64_t width = frames.width() + 2 * margin, height = frames.height() + 2 * margin;
    if (width > kMaxGifSide || height > kMaxGifSide)
        throw OutputFailure(OutputFailure::Kind::Open,
            "a GIF holds at most " + std::to_string(kMaxGifSide) + " pixels a side", 0, out.name());
    // The source's global colours and the edge colour: most frames need no map of their own then.
    std::vector<std::uint32_t> colors = frames.globalColors();
    colors.push_back(OpaqueArgb(request.edge));
    GifWriter gif(out, std::int32_t(width), std::int32_t(height), colors, frames.loopCount());
    const bool complete = OutlineEveryFrame(
        frames, request, true, progress,
        [&](std::int32_t index, const std::uint32_t* argb, std::int32_t delay) {
            if (gif.addFrame(argb, delay) > 0 && quantised)
                quantised(index);
        },
        why);
    if (complete)
        gif.finish();
    return complete;
}
