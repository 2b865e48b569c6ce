// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <memory>

class QIODevice;

// A quicker PNG reader than Qt's for the PNGs whose pixels it gives exactly as Qt's reader does,
// for decode/picturedecoder.h (both programs, and the command line's composed route through the
// picture formats).
//
// It takes a PNG of 8 bits a sample or fewer: palette (with its transparency), grey of 1 to 8 bits
// (with its transparent grey), grey with alpha, RGB (with its transparent colour) and RGBA,
// interlaced or not. Qt's reader gives all of these the colours of the file untouched, with no
// gamma or colour profile applied (it only notes them in the image's colour space, which the
// program does not use). A 16-bit PNG is left to Qt, which keeps 16 bits a channel and narrows them
// in its own conversion; so is a PNG with a colour profile, chromaticities or a gamma that libpng
// would warn about, since Qt's reader passes those warnings on.
//
// Qt's reader fails on any damage before the end of the file's last chunk (a short read, a bad
// critical chunk), and some damage it passes with a warning that this reader takes as an error
// (an ancillary chunk's bad CRC, a palette index past the palette). So this reader answers only
// "done" or "not taken": whatever it does not read to the end without a fault is handed back,
// with the device where it was, for Qt's reader to read from the start and decide, with Qt's own
// messages. A pipe is never taken, since it could not be read again.
class PngReader
{
public:
    // Looks at the header of the PNG at `device`'s position (reading from it). The device is left
    // where it was when the file is not taken.
    explicit PngReader(QIODevice& device);
    ~PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // True when the header is one this reader gives Qt's pixels for; the size is then known.
    bool takes() const { return takes_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    // Whether the file can hold a pixel that is not opaque: an alpha channel, or a tRNS chunk.
    bool hasAlpha() const { return hasAlpha_; }

    // Called with each row once it holds its final RGBA bytes (R, G, B, A; 4 × width bytes), top
    // to bottom, for the caller to convert in place or copy out. noexcept: it may not throw
    // through the decoder.
    struct RowDone
    {
        void* context = nullptr;
        void (*done)(void* context, std::int32_t y, std::uint8_t* row) noexcept = nullptr;
    };

    // Decodes the picture into `pixels` (height rows of 4 × width bytes, one after another, in a
    // buffer of `capacity` bytes at least that large), calling `rowDone` for each row as it is
    // ready. False when the file is not read to its end without a fault: the content of `pixels`
    // is then meaningless and the device is back where it was, for Qt's reader. Call it once, and
    // only when takes().
    //
    // An RGB or RGBA picture of 8 bits a sample, not interlaced, whose file holds at most a byte
    // for every four of its scanlines, is read whole and inflated at once by libdeflate into the
    // end of `pixels` (quicker than zlib's inflate, which libspng uses), when its scanlines fit
    // there: always for RGB, and for RGBA when `capacity` holds a byte more for each row.
    bool read(std::uint8_t* pixels, std::size_t capacity, const RowDone& rowDone);

    // Whether read() may hold the file's compressed data whole beside the picture (a byte a pixel
    // at most), from the header alone.
    bool mayHoldStream() const;

    // Puts the device back where it was, for a file the caller decides not to read after all.
    void putBack();

private:
    enum class Outcome { Done, Refused };
    bool wholeStreamFits(std::size_t capacity) const;
    Outcome readWholeStream(std::uint8_t* pixels, std::size_t capacity, const RowDone& rowDone);

    QIODevice& device_;
    qint64 start_ = 0;
    struct Context;
    std::unique_ptr<Context> context_;
    bool takes_ = false;
    bool interlaced_ = false;
    bool hasAlpha_ = false;
    int colorType_ = 0;
    int depth_ = 0;
    qint64 dataAt_ = -1; // where the first IDAT chunk starts
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

// Whether `head` (the first bytes of a file) starts with the PNG signature.
bool IsPngSignature(const char* head, std::size_t size);
