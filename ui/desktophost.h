// SPDX-License-Identifier: MIT
#pragma once

#include "core/passes/outlinepasses.h"

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

// Thrown from DesktopHost::processEvents() when the program is ending: the run stops there.
struct RunAbandoned : std::exception
{
    const char* what() const noexcept override { return "run abandoned"; }
};

// What a run's event processing cost, as the host saw it (for the benchmarks).
struct EventFigures
{
    std::uint64_t rounds = 0; // real QCoreApplication::processEvents() calls
    std::chrono::nanoseconds inEvents { 0 }; // time spent inside them, nested dialogs included
    // The longest engine stretch between two of them (or the run's start or end and the nearest)
    std::chrono::nanoseconds longestGap { 0 };
};

// The time source of a host: a steady clock that never goes back. The program uses
// SteadyClockNow(); tests give a clock that a scripted pass moves as it "works".
using HostClock = std::function<std::chrono::nanoseconds()>;
std::chrono::nanoseconds SteadyClockNow();

// The engine's speed in each pass (OutlinePass order), in pixels a nanosecond, as a host measured
// it: the first grants of a run start from it, and the run leaves what it measured in it for the
// next. Its owner keeps it from run to run. Before any run, a guess on the slow side, so that the
// first stretch ends early rather than late.
struct PassSpeeds
{
    std::array<double, 3> pixelsPerNs { 0.05, 0.05, 0.05 };
};

// How often the event-processing points of a run really process window events: when `interval`
// has passed since the last time. {1, 0} processes events at every point.
//
// Between two real rounds the host grants the passes quiet points: about as many as it measured
// them to get through in the time left of the interval, so the passes work in whole rows or
// column blocks and the clock is read once per grant, not per point. The speed is measured for
// each pass on its own (they differ several times over) and carried over to the next run in the
// PassSpeeds the host is given.
// `checkEvery` is the smallest grant in pixels of work (at least one point, so a corner-pass
// column of a tall picture is not granted by the hundred near the end of an interval), and the
// clock check interval, in points, for passes that never ask for quiet points. `figures`, when
// set, receives the run's EventFigures as the run goes on.
struct EventBudget
{
    std::uint32_t checkEvery = 256;
    std::chrono::microseconds interval = std::chrono::milliseconds(5);
    EventFigures* figures = nullptr;
};

// The start command's host for the outline passes: progress texts go to the caption of `window`,
// and pending window events run about every `interval`, which keeps the windows responsive
// without paying for a full event round at every pixel. The caption shown at a real round is the
// one the plain order would show there; refreshes queued since the last round are painted in it.
//
// Time and nesting: the interval is counted from the return of the last real round to the next
// one, i.e. engine work only. A colour dialog opened from inside processEvents() runs its own
// event loop, which keeps the windows responsive while it is open; its time is neither a gap
// nor engine work, so it does not shrink the next grant or show up as a long gap.
//
// What a run can rely on, on the host's clock: no stretch of work between two real rounds (or
// from the run's start or to its end) is longer than `interval` while the passes run at the speed
// the host measured, and a stretch not yet measured (the start of a run, of a pass, or the one
// after a round) may run up to four times slower than the speed measured last without
// overrunning. The exception is a run that the speed carried over from the last run (`learned`)
// says is done within one interval: it runs in one sweep, without a round. A stretch may end up to
// one point's work after the interval; a point's work should be small against a sixteenth of it.
// Passes that never ask for quiet points overrun by at most `checkEvery` points. An event
// queued during a stretch (a colour click, the closing of the main window) is therefore
// processed within about one interval of engine work.
//
// Re-entrancy: QCoreApplication::processEvents() may run any handler of the program, the colour
// commands (with their modal dialog) and the closing of the main window among them. After each real
// event round `abandoned()` is asked; when it says so the host throws RunAbandoned and the run
// unwinds without touching its windows again.
class DesktopHost final : public PassHost
{
public:
    // The run starts from the speeds in `learned`, which must outlive the host.
    DesktopHost(QWidget& window, std::function<bool()> abandoned, PassSpeeds& learned,
        EventBudget budget = {}, HostClock clock = SteadyClockNow);
    // The stretch from the last real round to the end of the run counts as a gap too; the
    // speeds measured are left in `learned`.
    ~DesktopHost() override;

    void setCaption(std::string_view text) override;
    void processEvents() override;
    std::uint64_t takeQuietPoints(std::uint64_t wanted) override;
    void beginPass(OutlinePass pass, std::uint64_t pixels) override;

private:
    void realRound();

    // Ends the stretch of one pass's work that began at segmentStart_ at `now`, and takes its
    // speed when it was long enough to say something.
    void measure(std::int64_t now);
    std::int64_t clockNs() const { return clock_().count(); }

    QWidget& window_;
    std::function<bool()> abandoned_;
    EventBudget budget_;
    EventFigures figures_;
    std::uint32_t sinceCheck_ = 0;
    HostClock clock_;
    std::int64_t workStart_ = 0; // when the last real round returned (ns on clock_)
    std::int64_t segmentStart_ = 0; // the later of that and the start of the pass in work
    std::uint64_t segmentPixels_ = 0; // work granted since segmentStart_, in pixels
    std::uint64_t cost_ = 1; // pixels per point in the pass in work
    OutlinePass pass_ = OutlinePass::Horizontal;
    PassSpeeds& learned_; // where the run's speeds go when it ends
    PassSpeeds speeds_; // measured engine speed, for each pass
    bool due_ = false; // a grant was refused: the next point is a real round
    bool firstAsk_ = true; // no takeQuietPoints() yet in this run
    std::string caption_;
};
