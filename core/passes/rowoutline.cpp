// SPDX-License-Identifier: MIT
#include "core/passes/rowoutline.h"

#include "core/kernels/rowkernels.h"

RowOutline::RowOutline(std::int32_t width, const PassSettings& settings)
    : width_(width)
    , settings_(settings)
    , outside_(std::size_t(width > 0 ? width : 0), settings.background)
{ }

void RowOutline::row(const ColorValue* above, const ColorValue* source, const ColorValue* below,
    ColorValue* result) const
{
    // The result goes through the caches: a band's rows are packed for the file right after.
    MachineKernels().singleSweepRow(above, source, below, result, result, width_,
        settings_.background, settings_.edge, settings_.removeCorners, false);
}
