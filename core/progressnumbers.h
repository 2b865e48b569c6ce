// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// How far a pass over a picture has come, as the whole percent its progress text shows: the
// outline passes' captions (core/passes/progress.h) and the command line's mask-based outlines
// (core/outlineextras.h) count alike.

// Computed in double precision in this exact order and rounded down. The horizontal pass runs
// from 0 to 50, the vertical one from 50 to 100, corner removal from 0 to 100. A picture one pixel
// tall (horizontal) or wide (vertical, corner) counts as fraction 0.
std::int32_t HorizontalProgress(std::int32_t y, std::int32_t height);
std::int32_t VerticalProgress(std::int32_t x, std::int32_t width);
std::int32_t CornerProgress(std::int32_t x, std::int32_t width);
