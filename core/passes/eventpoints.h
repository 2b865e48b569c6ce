// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorsource.h"
#include "core/passes/passhost.h"

#include <algorithm>
#include <cstdint>
#include <optional>

// The number of event-processing points of each pass on a width × height picture: one per
// caption (row or column), and in the line passes one per pixel.
std::uint64_t HorizontalPoints(std::int32_t width, std::int32_t height);
std::uint64_t VerticalPoints(std::int32_t width, std::int32_t height);
std::uint64_t CornerPoints(std::int32_t width, std::int32_t height);

// The ledger of event-processing points that the drivers keep for one call: the points left in
// the pass in work, and how many of the next ones the host has granted as quiet (see passhost.h).
// The host is asked for the points left in the pass, so that a grant never reaches into a pass
// whose points cost differently (the one ask for a whole call of RunOutlinePasses aside).
//
// It also keeps watch on the background colour: backgroundSteady() says whether every real point
// so far has left the background as it was when the ledger began.
class EventPoints
{
public:
    EventPoints(PassHost& host, std::uint64_t total, ColorSource colors)
        : host_(host)
        , left_(total)
        , colors_(colors)
        , background_(colors.background())
    { }
    PassHost& host() { return host_; }
    bool backgroundSteady() const { return steady_; }

    // A pass of `count` points begins, each standing for about `pixels` pixels of work.
    void beginPass(OutlinePass pass, std::uint64_t count, std::uint64_t pixels)
    {
        left_ = std::max(count, granted_);
        announce(pass, pixels);
    }
    // Tells the host which pass the next points belong to, unless it was told already.
    void announce(OutlinePass pass, std::uint64_t pixels)
    {
        if (told_ && *told_ == pass)
            return;
        told_ = pass;
        host_.beginPass(pass, pixels);
    }

    // How many of the next `count` points are quiet (asks the host when no grant is left).
    std::uint64_t quietAhead(std::uint64_t count)
    {
        if (granted_ == 0 && left_ > 0)
            granted_ = std::min(host_.takeQuietPoints(left_), left_);
        return std::min(granted_, count);
    }
    // Goes past n quiet points (n <= quietAhead(...)).
    void passQuiet(std::uint64_t n)
    {
        granted_ -= n;
        left_ -= n;
    }
    // Goes past the next point if it is quiet; false means it is real and the caller reaches it
    // with processEventsHere().
    bool passIfQuiet()
    {
        if (quietAhead(1) == 0)
            return false;
        passQuiet(1);
        return true;
    }
    // A real point: the host processes pending events.
    void processEventsHere()
    {
        --left_;
        host_.processEvents();
        steady_ = steady_ && colors_.background() == background_;
    }

private:
    PassHost& host_;
    std::uint64_t left_;
    std::uint64_t granted_ = 0;
    ColorSource colors_;
    ColorValue background_;
    bool steady_ = true;
    std::optional<OutlinePass> told_;
};
