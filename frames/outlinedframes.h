// SPDX-License-Identifier: MIT
#pragma once

#include "core/outlinerequest.h"
#include "core/passes/outlinepicture.h"
#include "decode/gifframes.h"
#include "export/outputfile.h"

#include <cstdint>
#include <functional>
#include <string>

// Every frame of an animated GIF outlined alike, for both programs (rakune-cli --frames and the
// desktop's every-frame save), so that the two write the same bytes for the same request.
//
// Each frame is composed as a viewer shows it (decode/gifframes.h) and outlined as one picture by
// the request (core/passes/requestedoutline.h): transparent pixels over white, and with the alpha
// rule they are the background. The background colour is picked once, from the first frame, and
// holds for every frame. No Qt: failures to decode are values with an English reason; the
// writer's failures are OutputFailure.

// GIF's own limit, 16 bits a side.
inline constexpr std::int64_t kMaxGifSide = 65535;

// Receives frame `index` (from 0): `argb` the outlined frame as 0xAARRGGBB words, row after row,
// of the screen grown by the request's margin on every side, shown for `delay` hundredths of a
// second. The words are reused for the next frame.
using OutlinedFrame
    = std::function<void(std::int32_t index, const std::uint32_t* argb, std::int32_t delay)>;

// Outlines every frame of `frames` (scanned, no frame composed yet) by `request` into `each`, with
// the frames' own alpha (`keepsAlpha`) or opaque over the background. A request that names no
// background colour (and is not the alpha rule) gets the one picked from the first frame, which
// the caller then finds in `request`. False with the reason when a frame cannot be decoded.
// Throws what `each` throws, std::length_error when the grown frame is too large, std::bad_alloc.
bool OutlineEveryFrame(GifFrames& frames, OutlineRequest& request, bool keepsAlpha,
    const ProgressTexts& progress, const OutlinedFrame& each, std::string* why);

// The outlined frames as an animated GIF (export/gifwriter.h) into `out`, left uncommitted: the
// source's delays and loop count, its global colours and the edge colour as the global map.
// `quantised` hears of each frame (from 0) that had more than 256 colours with the outline. False
// with the reason when a frame cannot be decoded; throws OutputFailure about `out` (a screen
// larger than kMaxGifSide, the writer's failures), std::length_error, std::bad_alloc.
bool WriteOutlinedGif(GifFrames& frames, OutlineRequest request, OutputFile& out,
    const ProgressTexts& progress, const std::function<void(std::int32_t index)>& quantised,
    std::string* why);
