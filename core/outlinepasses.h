#pragma once

#include "core/picturesurface.h"
#include "core/workingstate.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The three outline passes.
//
// A background pixel is one whose colour equals state.BackgroundColor. The line passes paint every
// background pixel that has a non-background neighbour along the row (HorizontalPass, reading
// picSrc) and then along the column (VerticalPass, reading the horizontal result back from
// picDest), so diagonal touches count; CornerPass clears again the painted pixels whose four direct
// source neighbours are all background. Outside the picture, BackgroundColor stands in: no pixel
// outside a surface is ever read.
//
// Colours are not copied when a pass starts: BackgroundColor and EdgeColor count as read from
// `state` at every use, so a colour changed from inside host.processEvents() takes effect from the
// next pixel, and pixels already done are not revisited. (Since only event processing can change
// them, the passes read them once after each real event-processing point; see below.)
//
// Every pixel written to picDest is written to state.PixelBuffer too, so after each pass the two
// hold the same colours. PixelBuffer may be a grid shared over picDest's own pixels (which the
// passes never read back from PixelBuffer), so that one copy serves. Preconditions: picSrc and
// picDest have the size ImageWidth × ImageHeight, PixelBuffer has ImageHeight rows of ImageWidth
// values.
//
// Event-processing points. The passes have one after every caption and, in the line passes, one
// after every pixel. At a point the host either processes pending events (a real point) or does
// nothing at all (a quiet point). A host that knows it would do nothing at the next points grants
// them through takeQuietPoints(); the passes then do the work up to the next real point in whole
// rows or blocks, with the colours read once, and call processEvents() only at the real points.
// Between two real points nothing can change the colours, so the result is exactly the one of the
// plain order (one pixel, one point at a time). What the host sees:
// - processEvents() is called exactly at the points that are not granted, in order, and at each
//   the pixels written to picDest and PixelBuffer are exactly those the plain order has written by
//   then (a rectangle of whole rows or columns plus the start of the current row or column);
// - the caption set last before each real point, and the one set last when a pass returns, is the
//   one the plain order would have set last; captions that would be overwritten before anybody
//   could see them may be left out (a host that wants every caption grants no quiet points);
// - refreshes between two real points may be merged: picDest.refresh() reports the area of all
//   the rows or columns completed since the last refresh, never more, and pixels of a row or
//   column in work are refreshed only when it ends, as in the plain order;
// - takeQuietPoints(wanted) is asked when the passes have no granted point left and want to go on
//   without events; `wanted` is the number of points left in the pass in work, except for the first
//   ask of RunOutlinePasses, which is for all the points of the call (a host that grants them all
//   gets the three passes in one sweep). Granted points are used up in order: the answer g
//   (0 <= g <= wanted) means "the next g points are quiet"; a grant left when a call returns
//   lapses;
// - beginPass(pass, pixels) is told when a pass begins (for RunOutlinePasses, before its first
//   ask): each of its points stands for about `pixels` pixels (1 in the line passes, the
//   picture's height in the corner pass). The passes differ in speed, so a host turning a time
//   budget into quiet points measures each on its own and can grant the right number across a
//   change of pass.
//
// Re-entrancy: host.processEvents() may run any other handler of the program (the colour commands
// in particular). It must not touch picSrc, picDest, ImageWidth, ImageHeight or PixelBuffer. To
// abandon a run (the program is closing), processEvents() throws; the passes let the exception
// through and leave picDest and PixelBuffer partly written. setCaption(), takeQuietPoints() and
// beginPass() must not process events or change the working state.
enum class OutlinePass { Horizontal, Vertical, Corner };

class PassHost
{
public:
    virtual ~PassHost() = default;
    // The progress text of the row or column in work (UTF-8).
    virtual void setCaption(std::string_view text) = 0;
    // Lets pending window events run.
    virtual void processEvents() = 0;
    // How many of the next `wanted` event-processing points the host would leave alone; the
    // default, 0, makes every point a real one.
    virtual std::uint64_t takeQuietPoints(std::uint64_t wanted)
    {
        (void)wanted;
        return 0;
    }
    // A pass begins; the work behind each of its points, in pixels (see above).
    virtual void beginPass(OutlinePass pass, std::uint64_t pixels)
    {
        (void)pass;
        (void)pixels;
    }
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

// Working memory of RunOutlinePasses (up to two bits a pixel) that a caller running one picture
// after another keeps from one call to the next, so that it is not allocated and faulted in anew.
// The passes touch it row by row as they go, so it takes ordinary pages (see Pages).
struct OutlineScratch
{
    std::vector<std::uint64_t, LargeAllocator<std::uint64_t, true, Pages::Ordinary>> words;
};
// What OutlineScratch takes per pixel of the picture at most, rounded up to whole bytes.
inline constexpr std::int64_t kOutlineScratchBytesPerPixel = 1;

// The three passes in order; CornerPass only with corner removal on.
void RunOutlinePasses(WorkingState& state, const PictureSurface& picSrc, PictureSurface& picDest,
    PassHost& host, bool removeCorners, OutlineScratch* scratch = nullptr);

// A host that shows nothing and has no events to process.
class SilentHost final : public PassHost
{
public:
    void setCaption(std::string_view) override { }
    void processEvents() override { }
    std::uint64_t takeQuietPoints(std::uint64_t wanted) override { return wanted; }
};

// The number of event-processing points of each pass on a width × height picture.
std::uint64_t HorizontalPoints(std::int32_t width, std::int32_t height);
std::uint64_t VerticalPoints(std::int32_t width, std::int32_t height);
std::uint64_t CornerPoints(std::int32_t width, std::int32_t height);
