#pragma once

#include "core/picturesurface.h"
#include "core/workingstate.h"

#include <cstdint>
#include <string>
#include <string_view>

// The three outline passes.
//
// A background pixel is one whose colour equals state.BackgroundColor. The line passes paint every
// background pixel that has a non-background neighbour along the row (HorizontalPass, reading
// picSrc) and then along the column (VerticalPass, reading the horizontal result back from
// picDest), so diagonal touches count; CornerPass clears again the painted pixels whose four direct
// source neighbours are all background. Outside the picture, BackgroundColor stands in: no pixel
// outside a surface is ever read.
//
// Colours are not copied when a pass starts: BackgroundColor and EdgeColor are read from `state` at
// every use, so a colour changed from inside host.processEvents() takes effect from the next read,
// and pixels already done are not revisited.
//
// Every pixel written to picDest is written to state.PixelBuffer too, so after each pass the two
// hold the same colours. Preconditions: picSrc and picDest have the size ImageWidth × ImageHeight,
// PixelBuffer has ImageHeight rows of ImageWidth values.
//
// Re-entrancy: host.processEvents() may run any other handler of the program (the colour commands
// in particular). It must not touch picSrc, picDest, ImageWidth, ImageHeight or PixelBuffer. To
// abandon a run (the program is closing), processEvents() throws; the passes let the exception
// through and leave picDest and PixelBuffer partly written.
class PassHost
{
public:
    virtual ~PassHost() = default;
    // The progress text of the row or column about to be worked on (UTF-8).
    virtual void setCaption(std::string_view text) = 0;
    // Lets pending window events run.
    virtual void processEvents() = 0;
};

inline constexpr std::string_view kOutlinePrefix = "ラクネ中...";
inline constexpr std::string_view kCornerPrefix = "角取り中...";

// Progress numbers, computed in double precision in this exact order and rounded down.
// A picture one pixel tall (horizontal) or wide (vertical, corner) counts as fraction 0.
std::int32_t HorizontalProgress(std::int32_t y, std::int32_t height);
std::int32_t VerticalProgress(std::int32_t x, std::int32_t width);
std::int32_t CornerProgress(std::int32_t x, std::int32_t width);
// prefix + " " + number + "%"
std::string ProgressText(std::string_view prefix, std::int32_t number);

void HorizontalPass(
    WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest, PassHost& host);
void VerticalPass(WorkingState& state, PictureSurface& picDest, PassHost& host);
void CornerPass(
    WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest, PassHost& host);

// The three passes in order; CornerPass only with corner removal on.
void RunOutlinePasses(WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest,
    PassHost& host, bool removeCorners);

// A host that shows nothing and has no events to process.
class SilentHost final : public PassHost
{
public:
    void setCaption(std::string_view) override { }
    void processEvents() override { }
};
