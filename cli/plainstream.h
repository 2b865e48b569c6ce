// SPDX-License-Identifier: MIT
#pragma once

#include "core/outlinerequest.h"
#include "decode/plainbitmap.h"
#include "export/outputfile.h"

#include <cstdint>

// The plain route without a picture in memory: a BMP the quick reader takes (decode/plainbitmap.h)
// outlined and written as the exact 24-bit BMP (export/bitmapwriter.h) in bands of rows, a band
// read from the file while others are outlined and the one before is written, so that the disk
// has work from the first band on and the run holds a few bands instead of the picture. The bytes
// are those of the whole-picture run (OutlineInPlace, then WriteBitmap), since a result row needs
// only the source rows above, at and below it, which each band reads with it.

// How a run is cut into bands and shared among threads: the program's own settings by default;
// tests make the bands small and the threads many, so that small pictures have many band edges.
struct StreamBands
{
    std::int64_t bandPixels = std::int64_t(1) << 18; // a band: rows of about this many pixels
    int threads = 0; // 0: by the picture's size, shared with other work (core/rowbands.h)
};

// What the bands of a streamed run of the picture of `header` hold at most, in bytes.
std::uint64_t StreamedRunBytes(const PlainBitmapHeader& header);

// Outlines the file open on `fd` (its headers `header`, by ProbePlainBitmap) under `request`
// (without extras) and writes the BMP into `out`, uncommitted. False when the file no longer
// holds the rows its header promised (it changed since the probe): what `out` has received is then
// incomplete, for the caller to drop. Throws OutputFailure when the output cannot be written and
// std::bad_alloc when the bands cannot be held (before anything is written).
bool StreamPlainBitmap(int fd, const PlainBitmapHeader& header, const OutlineRequest& request,
    OutputFile& out, const StreamBands& settings = {});
