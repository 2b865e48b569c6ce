#pragma once

#include "core/workingstate.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

// The 24-bit BMP writer.
//
// The file: a 14-byte BITMAPFILEHEADER, a 40-byte BITMAPINFOHEADER (BI_RGB, 24 bits, 3780 pixels
// per metre both ways, biSizeImage 0), no colour table, then ImageHeight rows bottom-up, each
// ImageWidth pixels of blue, green, red followed by RowPadding() zero bytes. All fields are
// little-endian. The input is the working state's PixelBuffer, ImageWidth and ImageHeight; it is
// only read, so saving the same result twice writes the same bytes.
//
// Failures are thrown as BitmapError. Size arithmetic is signed 32-bit with overflow detection and
// is checked before any file is touched.

class BitmapError : public std::runtime_error
{
public:
    enum class Kind {
        Overflow, // the file would not fit the format's signed 32-bit sizes
        Open, // the file cannot be created
        Write, // writing or finishing the file failed
    };
    BitmapError(Kind kind, const std::string& what, int errorNumber = 0)
        : std::runtime_error(what)
        , kind_(kind)
        , errno_(errorNumber)
    { }
    Kind kind() const { return kind_; }
    int errorNumber() const { return errno_; }

private:
    Kind kind_;
    int errno_;
};

constexpr std::int32_t kFileHeaderSize = 14;
constexpr std::int32_t kInfoHeaderSize = 40;
constexpr std::int32_t kPixelDataOffset = kFileHeaderSize + kInfoHeaderSize;
constexpr std::int32_t kPixelsPerMetre = 3780;

// Zero bytes that end each stored row: (4 - (3 * ImageWidth) mod 4) mod 4. Throws on overflow.
std::int32_t RowPadding(const WorkingState& state);

// The two headers for the state's size. Throws BitmapError(Overflow).
std::array<std::uint8_t, kPixelDataOffset> BitmapHeaders(const WorkingState& state);

// Writes the whole file to an open descriptor (used by SaveBitmap, and by callers that stream).
void WriteBitmap(const WorkingState& state, int fd);

// Writes the file at `path` (native file-name bytes; UTF-8 here). The bytes go to a new temporary
// file in the same folder which replaces `path` only once it is complete and flushed to disk: when
// anything fails, an existing file at `path` is left exactly as it was and no partial file
// remains. A replaced file keeps its permission bits; a new one gets 0666 less the umask.
void SaveBitmap(const WorkingState& state, const std::string& path);
