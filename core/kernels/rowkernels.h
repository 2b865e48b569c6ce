// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorvalue.h"

#include <cstdint>

// The pixel work of the passes, one row (or the part x0 <= x < x1 of one row) at a time, written
// with vector types. Each instruction set has a file of its own, compiled with its own flags
// (sse2.cpp, the baseline every x86-64 processor has; avx2.cpp); the shared code is in
// linerules.h. MachineKernels() (dispatch.cpp) picks the table once, by what the processor has.
//
// In every kernel `background` and `edge` are the colours of that moment (the drivers read them);
// `buffer` is the PixelBuffer row that receives every colour written to the result row. Outside
// the picture counts as background.
struct RowKernels
{
    // The horizontal edge rule for x0 <= x < x1 of `source` (a row `width` pixels wide) into
    // `result` and `buffer`.
    void (*horizontalRow)(const ColorValue* source, ColorValue* result, ColorValue* buffer,
        std::int32_t x0, std::int32_t x1, std::int32_t width, ColorValue background,
        ColorValue edge);
    // The vertical edge rule in place for x0 <= x < x1: `above` holds the row above as it was
    // before this pass (and receives this row's), `row` is overwritten with the result, `below`
    // is the row below, not yet overwritten.
    void (*verticalRow)(ColorValue* above, ColorValue* row, const ColorValue* below,
        ColorValue* buffer, std::int32_t x0, std::int32_t x1, ColorValue background,
        ColorValue edge);
    // The corner rule for x0 <= x < x1 of `result`: a pixel in the edge colour whose source
    // differs from it and whose four source neighbours are background becomes background again.
    // Extends [first, last] by the columns cleared; true when any pixel was cleared.
    bool (*cornerRow)(ColorValue* result, ColorValue* buffer, const ColorValue* sourceAbove,
        const ColorValue* source, const ColorValue* sourceBelow, std::int32_t x0, std::int32_t x1,
        std::int32_t width, ColorValue background, ColorValue edge, std::int32_t& first,
        std::int32_t& last);
    // All passes at once for one result row, from the source rows above, at and below it, for a
    // run in which the colours stay as they are: a source background pixel becomes the edge
    // colour exactly when one of its neighbours (8 of them; with `removeCorners` the 4 direct
    // ones) is not background, and every other pixel keeps its source colour. `buffer` may be
    // `result` itself. With `stream` the row is written past the caches (for a picture much
    // larger than they are), and the writes are complete when the call returns.
    void (*singleSweepRow)(const ColorValue* sourceAbove, const ColorValue* source,
        const ColorValue* sourceBelow, ColorValue* result, ColorValue* buffer, std::int32_t width,
        ColorValue background, ColorValue edge, bool removeCorners, bool stream);
    // Bit x of `bits` (64 to a word) set where row[x] is the background, for x < width; the bits
    // past the end of the last word are set too.
    void (*backgroundBits)(
        const ColorValue* row, std::int32_t width, ColorValue background, std::uint64_t* bits);
};

extern const RowKernels kSse2Kernels;
#if defined(__x86_64__) || defined(__i386__)
extern const RowKernels kAvx2Kernels;
#endif

// The AVX2 kernels where the processor has them, else the SSE2 ones; RAKUNE_ENGINE_ISA=sse2 in the
// environment keeps the SSE2 ones (for testing them on any machine).
const RowKernels& MachineKernels();
