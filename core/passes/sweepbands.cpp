// SPDX-License-Identifier: MIT
#include "core/passes/sweepbands.h"

#include <algorithm>

int SweepThreads(std::int32_t width, std::int32_t height, const SweepBands& bands)
{
    if (width <= 0 || height <= 1)
        return 1;
    const std::int64_t pixels = std::int64_t(width) * height;
    const std::int64_t bySize = pixels / std::max<std::int64_t>(bands.minBandPixels, 1);
    const unsigned threads = bands.threads > 0 ? bands.threads : UsableThreads();
    // With the default minBandPixels, 4096 × 4096 pixels give bySize 8; 4 usable threads cut that
    // to 4. The outer max lifts a small picture's 0 to 1.
    return int(std::max<std::int64_t>(
        1, std::min({ bySize, std::int64_t(threads), std::int64_t(height) })));
}

bool SweepStreams(std::int32_t width, std::int32_t height, int threads, const SweepBands& bands)
{
    return std::int64_t(width) * height >= bands.streamPixels && threads >= bands.streamThreads;
}
