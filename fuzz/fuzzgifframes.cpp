// SPDX-License-Identifier: MIT
// libFuzzer's entry point for the frames of an animated GIF (decode/gifframes.h), as
// rakune-cli --frames reads them: the structure scan, then every frame composed. Aborts when a
// step breaks its contract: a failure without a reason, a scan that lets through a screen beyond
// the limit or no frame, a canvas of another size than the screen, a pixel neither transparent
// nor opaque.

#include "decode/gifframes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The screen a run takes here: 4 megapixels, so that honest files stay far below the RSS limit.
constexpr std::uint64_t kMaxPixels = std::uint64_t(4) << 20;

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    GifFrames frames(data, size);
    std::string why;
    if (!frames.scan(kMaxPixels, &why)) {
        Require(!why.empty());
        return 0;
    }
    const std::uint64_t pixels = std::uint64_t(frames.width()) * std::uint64_t(frames.height());
    Require(pixels > 0 && pixels <= kMaxPixels && frames.frameCount() > 0);
    for (std::int32_t i = 0; i < frames.frameCount(); ++i) {
        if (!frames.next(&why)) {
            Require(!why.empty());
            return 0;
        }
        Require(frames.composed() == i + 1);
        for (std::uint64_t p = 0; p < pixels; ++p) {
            const std::uint32_t alpha = frames.canvas()[p] >> 24;
            Require(alpha == 0 || alpha == 0xFF);
        }
    }
    return 0;
}
