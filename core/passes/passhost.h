// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

// What the passes ask of the program around them: a caption for the progress text, the
// processing of pending window events, and the scheduling of those events.
//
// Event-processing points. The passes have one after every caption and, in the line passes, one
// after every pixel. At a point the host either processes pending events (a real point) or does
// nothing at all (a quiet point). A host that knows it would do nothing at the next points grants
// them through takeQuietPoints(); the passes then do the work up to the next real point in whole
// rows or blocks, with the colours read once, and call processEvents() only at the real points.
// Between two real points nothing can change the colours, so the result is exactly the one of the
// plain order (one pixel, one point at a time: core/passes/literalpasses.h). What the host sees:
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
// Re-entrancy: processEvents() may run any other handler of the program (the colour commands in
// particular, which change the colours the passes read through their ColorSource). It must not
// touch the source, the result or the buffer of the run, nor resize them. To abandon a run (the
// program is closing), processEvents() throws; the passes let the exception through and leave
// the result and the buffer partly written. setCaption(), takeQuietPoints() and beginPass() must
// not process events or change the colours.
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

// A host that shows nothing and has no events to process.
class SilentHost final : public PassHost
{
public:
    void setCaption(std::string_view) override { }
    void processEvents() override { }
    std::uint64_t takeQuietPoints(std::uint64_t wanted) override { return wanted; }
};
