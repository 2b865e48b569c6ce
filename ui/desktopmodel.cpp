// SPDX-License-Identifier: MIT
#include "ui/desktopmodel.h"

#include <utility>

void OutlineSettings::Apply(OutlineRequest& request) const
{
    request.thickness = values.thickness;
    request.shape = values.shape;
    request.shade = values.shade;
    request.grow = values.grow;
    request.inside = values.inside;
    request.outlineOnly = values.outlineOnly;
    request.background.tolerance = values.background.tolerance;
    request.background.byAlpha = values.background.byAlpha;
    request.background.alphaThreshold = values.background.alphaThreshold;
}

bool OutlineSettings::Changed() const
{
    const OutlineRequest plain;
    OutlineRequest mine;
    Apply(mine);
    return mine.thickness != plain.thickness || mine.shape != plain.shape
        || mine.shade != plain.shade || mine.grow != plain.grow || mine.inside != plain.inside
        || mine.outlineOnly != plain.outlineOnly
        || mine.background.tolerance != plain.background.tolerance
        || mine.background.byAlpha != plain.background.byAlpha
        || mine.background.alphaThreshold != plain.background.alphaThreshold;
}

DesktopModel::DesktopModel()
    : source_(std::make_shared<PictureSurface>())
    , result_(std::make_shared<PictureSurface>())
{ }

DesktopModel::Scope::Scope(DesktopModel& model, Command command, std::function<void()> ended)
    : model_(&model)
    , previous_(std::exchange(model.command_, command))
    , ended_(std::move(ended))
{ }

void DesktopModel::Scope::end()
{
    if (!model_)
        return;
    model_->command_ = previous_;
    model_ = nullptr;
    if (ended_)
        ended_();
}

DesktopModel::Scope DesktopModel::begin(Command command, std::function<void()> ended)
{
    return Scope(*this, command, std::move(ended));
}

void DesktopModel::pictureLeaving()
{
    pictureReady_ = false;
    resultComplete_ = false;
    sourceAlpha_.clear();
    sourceAlpha_.shrink_to_fit();
}

std::shared_ptr<const PictureSurface> DesktopModel::holdResult()
{
    std::shared_ptr<Hold> hold = held_.lock();
    if (!hold) {
        hold = std::make_shared<Hold>(Hold { result_ });
        held_ = hold;
    }
    // The handle shares the hold's count, so the model sees it held until the last copy is gone.
    return { hold, hold->result.get() };
}

bool DesktopModel::mayLoad() const
{
    return command_ != Command::Running && command_ != Command::Saving;
}

bool DesktopModel::mayStart() const { return pictureReady_ && mayLoad() && !resultHeld(); }

bool DesktopModel::maySave() const { return resultComplete_ && mayLoad(); }
