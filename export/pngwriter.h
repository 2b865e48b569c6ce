// SPDX-License-Identifier: MIT
#pragma once

#include "export/outputfile.h"

#include <cstdint>

// Writes a picture as an 8-bit PNG into an OutputFile, for the command line's PNG output.
//
// `pixels` are width × height 0xAARRGGBB words, row after row. With `alpha` the file keeps the
// alpha as an RGBA PNG, unless every pixel is opaque: then it is an RGB PNG, as with `alpha`
// false, whose alpha bytes are not read. Qt's reader gives the same pixels back from either.
//
// Rows are left unfiltered and compressed by zlib at its quickest level: for outlined pictures
// (large areas of one colour) the smallest files for the time of the settings measured (see
// pngwriter.cpp), smaller than those of the usual image libraries' quick defaults. Bands of rows
// are compressed on up to eight threads where the batch leaves some (core/rowbands.h), eight
// bands at most at a time, so that beside the picture only about 4 MB are held. No gamma, colour
// profile or text is written.
//
// Throws OutputFailure (export/outputfailure.h) about the output's name when a write fails (the
// system's text), std::bad_alloc without the memory for a band of rows;
// the output is left for the caller to drop or commit.
void WritePng(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, bool alpha,
    OutputFile& out);

// The same for opaque ColorValues (core/colorvalue.h: 0x00BBGGRR), written as an RGB PNG: the
// bytes WritePng gives for the same colours as opaque 0xAARRGGBB words, without a pass that
// converts them first.
void WritePngColors(
    const std::uint32_t* colors, std::int32_t width, std::int32_t height, OutputFile& out);
