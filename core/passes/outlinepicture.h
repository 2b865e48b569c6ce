// SPDX-License-Identifier: MIT
#pragma once

#include "core/passes/changemasks.h"
#include "core/picturesurface.h"
#include "core/pixelgrid.h"

#include <functional>
#include <string_view>

// The passes on one picture, for a caller without windows (the command line, tests, benchmarks):
// a source picture and fixed colours in, the result's pixels out. The desktop program, whose
// colours may change in the middle of a run, calls RunOutlinePasses with its working state instead.

struct PassSettings
{
    ColorValue background = kWhite; // usually the source's pixel (0, 0)
    ColorValue edge = kWhite;
    bool removeCorners = false;
};

// Receives every progress text of the run in order. With a receiver, every event-processing
// point is a real one, so that each text is set (no caption is left out as overwritten); without
// one the passes go in a single sweep.
using ProgressTexts = std::function<void(std::string_view text)>;

// Throws std::length_error / std::bad_alloc when the result cannot be held.
PixelGrid OutlinePicture(const PictureSurface& source, const PassSettings& settings,
    const ProgressTexts& progress = {}, OutlineScratch* scratch = nullptr);

// The same result written over the source's own pixels, so that the picture is held once (the
// command line's plain run). Without progress texts only the few rows the sweep needs twice are
// copied; with them the passes need the source beside the result, and `picture` takes the result
// of OutlinePicture. Throws std::length_error / std::bad_alloc, with `picture` as it was, when the
// memory for the run cannot be had.
void OutlinePictureInPlace(
    PictureSurface& picture, const PassSettings& settings, const ProgressTexts& progress = {});
