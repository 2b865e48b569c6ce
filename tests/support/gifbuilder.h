// SPDX-License-Identifier: MIT
#pragma once

// GIF files built in the tests with giflib's encoder, frame by frame as described: positions,
// colour maps, transparency, disposal, delays, interlacing, the loop extension, and ways to
// break them.

#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace giftest {

struct Frame
{
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    // One colour index a pixel, row after row as shown (the builder orders interlaced rows).
    std::vector<std::uint8_t> indices;
    std::vector<std::uint32_t> localColors; // 0xRRGGBB; empty: none (the global map)
    int transparent = -1; // the transparent index; -1: none
    int disposal = 0; // 0 ... 3
    int delay = 0; // hundredths of a second
    bool interlaced = false;
    bool control = true; // a graphics control block before the frame
};

struct Animation
{
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> globalColors; // 0xRRGGBB; empty: no global map
    int loopCount = -1; // the NETSCAPE2.0 loop count; -1: no such block
    std::vector<Frame> frames;
};

// A frame from rows of letters, each letter's index in `letters` (".#gb" gives '.' index 0,
// '#' index 1, ...).
Frame FrameOf(
    std::int32_t left, std::int32_t top, const QStringList& rows, const char* letters = ".#gb");

// The file's bytes.
QByteArray BuildGif(const Animation& animation);

// Where the image data of frame `index` (from 0) starts in `bytes` (its LZW code size byte);
// -1 when there is no such frame.
qsizetype FrameDataOffset(const QByteArray& bytes, int index);

} // namespace giftest
