// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorvalue.h"

// Where the passes read BackgroundColor and EdgeColor. Neither is copied when a pass starts: both
// are read through this source at every use, so a colour that event processing changes in the
// middle of a run (a colour command) takes effect from the next read. The source refers to two
// colours that live elsewhere (the working state's, or a caller's own) and outlive the run.
class ColorSource
{
public:
    ColorSource(const ColorValue& background, const ColorValue& edge)
        : background_(&background)
        , edge_(&edge)
    { }
    // Temporaries would be gone before the first read.
    ColorSource(ColorValue&&, const ColorValue&) = delete;
    ColorSource(const ColorValue&, ColorValue&&) = delete;
    ColorSource(ColorValue&&, ColorValue&&) = delete;

    ColorValue background() const { return *background_; }
    ColorValue edge() const { return *edge_; }

private:
    const ColorValue* background_;
    const ColorValue* edge_;
};
