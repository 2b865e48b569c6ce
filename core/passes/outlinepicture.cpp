// SPDX-License-Identifier: MIT
#include "core/passes/outlinepicture.h"

#include "core/passes/drivers.h"
#include "core/passes/outlinepasses.h"

namespace {

class TextHost final : public PassHost
{
public:
    explicit TextHost(const ProgressTexts& progress)
        : progress_(progress)
    { }
    void setCaption(std::string_view text) override
    {
        if (progress_)
            progress_(text);
    }
    void processEvents() override { }
    // Nothing happens at the points, so they may all be quiet, unless every text is wanted.
    std::uint64_t takeQuietPoints(std::uint64_t wanted) override { return progress_ ? 0 : wanted; }

private:
    const ProgressTexts& progress_;
};

} // namespace

PixelGrid OutlinePicture(const PictureSurface& source, const PassSettings& settings,
    const ProgressTexts& progress, OutlineScratch* scratch)
{
    // The passes write every pixel of the result; the buffer they fill as well is the result's
    // own pixels, so the picture is held once.
    PictureSurface result;
    result.resizeForOverwrite(source.width(), source.height());
    TextHost host(progress);
    RunOutlinePasses(source, result, result.pixels(), { settings.background, settings.edge }, host,
        settings.removeCorners, scratch);
    return result.takePixels();
}

void OutlinePictureInPlace(
    PictureSurface& picture, const PassSettings& settings, const ProgressTexts& progress)
{
    if (progress) {
        PictureSurface result(OutlinePicture(picture, settings, progress));
        picture.takePicture(std::move(result));
        return;
    }
    SingleSweepInPlace(
        picture.pixels(), settings.background, settings.edge, settings.removeCorners);
    picture.markChanged({ 0, 0, picture.width(), picture.height() });
}
