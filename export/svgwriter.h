// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorvalue.h"
#include "export/bitmapwriter.h"

#include <cstdint>

// The outline as a vector path for cutting machines: the border of a region of pixels
// (core/boundarypath.h) as one SVG <path>, every loop a sub-path, filled by the even-odd rule so
// that holes stay open. The units are pixels: the view box is "0 0 W H" and the width and height
// are W and H px, so that one unit is one pixel of the picture at 96 dpi.
//
// Exact (the default): the loops along the pixel edges, each corner once and every straight run
// one H or V command, in whole numbers, so that a renderer that fills what the path encloses
// (sampling pixel centres, or covering whole pixels) gives back the region exactly. Smooth: each
// loop simplified by SmoothLoop (within kSmoothTolerance of the exact border, so no pixel centre
// changes side), as straight lines between points on the half-pixel grid.
//
// The path is filled in `fill` and has no stroke: a cutter follows the path's geometry whatever
// its style, and a stroke would widen what a renderer paints by half its width.
//
// The text is made loop by loop and handed to the sink a piece of about 64 KB at a time, so that
// memory follows the longest loop and not the file; numbers are written digit by digit, whatever
// the C library's locale says of decimal points.

struct SvgSettings
{
    bool smooth = false;
    ColorValue fill = kBlack;
};

// Writes the region (width × height bytes, row-major, nonzero inside) into `sink`. Throws what the
// sink throws, std::bad_alloc. Preconditions: width, height >= 0.
void WriteOutlineSvg(const std::uint8_t* region, std::int32_t width, std::int32_t height,
    const SvgSettings& settings, const ByteSink& sink);

class OutputFile;
// The same into an output of the policy (export/outputfile.h), left uncommitted. Throws
// OutputFailure(Write) about the output.
void WriteOutlineSvg(const std::uint8_t* region, std::int32_t width, std::int32_t height,
    const SvgSettings& settings, OutputFile& out);
