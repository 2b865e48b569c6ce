// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorvalue.h"
#include "core/passes/outlinepicture.h"

#include <cstdint>
#include <vector>

// The outline one row at a time, for a caller that holds only a few rows of the picture (the
// command line's plain route streams a file in bands). Row y of the result is a rule on the source
// rows y - 1, y and y + 1 alone, the same rule as the single sweep of a run without progress texts
// (OutlinePictureInPlace): rows made here, in any order and on any threads, are byte for byte
// those of OutlinePicture.
class RowOutline
{
public:
    // Throws std::bad_alloc when the background row cannot be held.
    RowOutline(std::int32_t width, const PassSettings& settings);

    // The result row of `source`, with `above` and `below` its neighbours in the picture
    // (outside() where the picture has none); `result` may not be one of the three.
    void row(const ColorValue* above, const ColorValue* source, const ColorValue* below,
        ColorValue* result) const;
    // The row of background pixels that stands in beyond the top and bottom rows.
    const ColorValue* outside() const { return outside_.data(); }

private:
    std::int32_t width_;
    PassSettings settings_;
    std::vector<ColorValue> outside_;
};
