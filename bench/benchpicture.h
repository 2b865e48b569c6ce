// SPDX-License-Identifier: MIT
#pragma once

#include "core/picturesurface.h"

#include <cstdint>

// The pictures the benchmarks work on: a white background with filled rectangles and discs in a
// few colours, and some noisy areas where every pixel is background or a random colour. The same
// size always gives the same picture.
PictureSurface BenchPicture(std::int32_t width, std::int32_t height);
