// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Every frame of a GIF as a viewer shows it, one frame at a time (giflib, no Qt).
//
// The canvas is the logical screen, transparent at first. Each frame is drawn over it through its
// own colour map or the global one (a transparent index leaves the canvas as it was; an index past
// the colour map does too), interlaced rows in their place, and clipped to the screen; then the
// frame's disposal is applied before the next one: 0 and 1 keep the canvas, 2 clears the frame's
// rectangle to transparent (as browsers do, not to the background colour), 3 restores what the
// rectangle held before the frame. Delays are kept as the file says, 0 included.
//
// scan() reads the whole file once without decoding the pixels, so that a truncated file, a frame
// without a colour map, a frame wholly outside the screen or an absurd size is refused before any
// output exists; it also gives the frame count. next() then decodes frame after frame; what it
// holds is the canvas, the rectangle saved for disposal 3 and one row of the frame, never the
// animation. Failures are values with an English reason.
class GifFrames
{
public:
    // Reads the file open at `fd` from its start (pread: the descriptor's offset is not used).
    explicit GifFrames(int fd);
    // Reads `size` bytes at `data`, which must outlive this object.
    GifFrames(const unsigned char* data, std::size_t size);
    ~GifFrames();
    GifFrames(const GifFrames&) = delete;
    GifFrames& operator=(const GifFrames&) = delete;

    // Whether the bytes start as a GIF does ("GIF87a" or "GIF89a").
    static bool HasSignature(const unsigned char* start, std::size_t size);

    // The whole file's structure; false with the reason. `maxPixels`: the largest screen taken.
    bool scan(std::uint64_t maxPixels, std::string* why);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t frameCount() const { return frameCount_; }
    // The NETSCAPE2.0 loop count: 0 forever, N that many repeats; -1 without the extension.
    std::int32_t loopCount() const { return loopCount_; }
    // The global colour map as opaque 0xAARRGGBB words; empty without one.
    const std::vector<std::uint32_t>& globalColors() const { return global_; }

    // Composes the next frame (after scan()); false with the reason when it cannot be decoded.
    // Precondition: fewer frames composed than frameCount().
    bool next(std::string* why);
    // The composed frame, width() × height() 0xAARRGGBB words (alpha 0 or 255), row after row.
    const std::uint32_t* canvas() const { return canvas_.data(); }
    // The delay of the frame just composed, in hundredths of a second.
    std::int32_t delay() const { return delay_; }
    // Frames composed so far.
    std::int32_t composed() const { return composed_; }

    // The largest frame count scan() takes.
    static constexpr std::int32_t kMaxFrames = 100000;

    struct Source; // the bytes and where giflib reads next

private:
    struct Rect
    {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
    };
    bool open(std::string* why);
    void close();
    void dispose();

    std::unique_ptr<Source> source_;
    void* gif_ = nullptr; // GifFileType of the pass in progress
    std::int32_t width_ = 0, height_ = 0;
    std::int32_t frameCount_ = 0;
    std::int32_t loopCount_ = -1;
    std::vector<std::uint32_t> global_;
    std::vector<std::uint32_t> canvas_;
    std::int32_t composed_ = 0;
    std::int32_t delay_ = 0;
    // The disposal of the frame last drawn, its rectangle on the screen (clipped), and what that
    // rectangle held before it (disposal 3 only).
    int disposal_ = 0;
    Rect drawn_;
    std::vector<std::uint32_t> saved_;
    std::vector<unsigned char> row_;
};
