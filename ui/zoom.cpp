// SPDX-License-Identifier: MIT
#include "ui/zoom.h"

#include <iterator>

namespace {

// Zoom::stepped finds its place in this table, which must stay sorted by rising factor, then moves
// and clamps.
constexpr Zoom kSteps[] = { { 1, 16 }, { 1, 8 }, { 1, 4 }, { 1, 2 }, { 1, 1 }, { 2, 1 }, { 3, 1 },
    { 4, 1 }, { 6, 1 }, { 8, 1 }, { 12, 1 }, { 16, 1 }, { 24, 1 }, { 32, 1 } };
constexpr int kCount = int(std::size(kSteps));

} // namespace

Zoom Zoom::stepped(int steps) const
{
    int at = 0;
    // A zoom between steps stops at the lower one: {5, 1} at {4, 1}.
    while (at + 1 < kCount && kSteps[at] != *this
        && double(kSteps[at + 1].up) / kSteps[at + 1].down <= double(up) / down)
        ++at;
    return kSteps[std::clamp(at + steps, 0, kCount - 1)];
}
