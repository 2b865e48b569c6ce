// SPDX-License-Identifier: MIT
#pragma once

#include "cli/outlinejob.h"

#include <QString>
#include <cstdint>

// The frames route of rakune-cli (--frames): every frame of an animated GIF composed as a viewer
// shows it (decode/gifframes.h), outlined with the one request of the run, and written as
//
// - an animated GIF (export/gifwriter.h) with the source's delays and loop count, frame by frame
//   into one output (the default; NAME-outline.gif);
// - numbered frames NAME-0001.EXT, NAME-0002.EXT, … in the output's folder (-o DIR/), each its
//   own output under the output policy, in any writable format (PNG by default); the number has
//   at least four digits, more where the animation has more frames;
// - one sheet (--sheet COLUMNS) of the frames left to right, top to bottom, COLUMNS a row (fewer
//   when there are fewer frames), in any writable format (PNG by default); cells without a frame
//   are transparent, or the background colour in formats without transparency.
//
// The background colour is picked once, from the first frame (its pixel (0, 0) or --background),
// and holds for every frame; transparent pixels are composited over white as for any picture,
// and with --alpha they are the background. The file's whole structure is read before anything is
// written, so that a truncated or damaged file fails without an output; a frame whose pixels turn
// out damaged later fails the input, and the numbered frames it had written are removed again.
//
// Memory: the canvas, the rectangle saved for disposal 3, the frame's surface, the passes' result
// and working memory, the outline mask and the composed frame; a sheet holds the whole sheet
// beside that.

// Completes `plan` for the frames route: reads the structure of the file the plan opened and
// sets the size (the screen), the memory figure's parts and the format. A file that is no
// readable GIF leaves `plan.animation` null with the reason in `plan.openError`.
void PlanFrames(FilePlan& plan);

// Runs a plan of the frames route (once). False with the reason in `error`.
bool RunFrames(FilePlan& plan, const ProgressSink& progress, QString* error);

// The name of frame `index` (from 0) of `count` in the folder of `output` for `input`:
// FOLDER/NAME-0001.EXT, EXT the suffix of `output`.
QString FrameFileName(
    const QString& input, const QString& output, std::int32_t index, std::int32_t count);
