// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// What a run of the outline passes (core/passes/outlinepasses.h) takes in memory, for callers
// that check a picture against the memory available before they start and need nothing else of
// the passes.

// Memory a run takes for each pixel of the picture besides the source, in bytes, rounded up: the
// result surface (4), a PixelBuffer of its own (4 more, none when it views the result's pixels)
// and the working memory of RunOutlinePasses (up to two bits).
constexpr std::int64_t RunBytesPerPixel(bool bufferViewsResult)
{
    return bufferViewsResult ? 5 : 9;
}
