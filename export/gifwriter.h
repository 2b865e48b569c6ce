// SPDX-License-Identifier: MIT
#pragma once

#include "export/outputfile.h"

#include <cstdint>
#include <memory>
#include <vector>

// An animated GIF written frame by frame into an OutputFile (giflib's encoder), without Qt.
//
// Colours stay exact wherever a GIF can hold them: a frame whose colours are all in the global
// colour map (the caller's, typically the source's global map and the edge colour) is written
// with it; any other frame gets a local colour map of its own colours; only a frame of more than
// 256 colours (255 beside transparency) is quantised to 256, and addFrame() says so. A pixel with
// alpha 0 is transparent, any other pixel opaque. Every frame covers the whole screen and is
// disposed of to transparency (disposal 2), so that a viewer shows each frame as exactly its own
// pixels, transparent ones included, whatever the frame before it held.
//
// Failures are thrown as OutputFailure about the output's name (the output's own failure when
// writing failed); the caller drops the output then, which leaves no file.
class GifWriter
{
public:
    // Starts the file: the screen, the global colour map (opaque 0xAARRGGBB words, at most 256;
    // a slot is added for transparency where there is room), and the loop count (-1: none, the
    // animation plays once; 0: forever).
    GifWriter(OutputFile& out, std::int32_t width, std::int32_t height,
        const std::vector<std::uint32_t>& globalColors, std::int32_t loopCount);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // One frame of width × height 0xAARRGGBB words, shown for `delay` hundredths of a second.
    // Returns the number of colours the frame had when it had to be quantised, else 0.
    std::int32_t addFrame(const std::uint32_t* argb, std::int32_t delay);
    // Writes the end of the file. The output is then complete, for the caller to commit.
    void finish();

    struct Sink; // where giflib's bytes go

private:
    std::unique_ptr<Sink> sink_;
    void* gif_ = nullptr;
    std::int32_t width_ = 0, height_ = 0;
    std::vector<std::uint32_t> global_; // the colours of the global map, in index order
    int globalTransparent_ = -1; // the global map's transparent slot; -1: none
    std::vector<unsigned char> row_;
};
