// SPDX-License-Identifier: MIT
#include "ui/desktophost.h"

#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace {

// A stretch shorter than this says little about the speed.
constexpr std::int64_t kMeasurableNs = 200'000;

std::size_t Index(OutlinePass pass) { return std::size_t(pass); }

} // namespace

std::chrono::nanoseconds SteadyClockNow()
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

DesktopHost::DesktopHost(QWidget& window, std::function<bool()> abandoned, PassSpeeds& learned,
    EventBudget budget, HostClock clock)
    : window_(window)
    , abandoned_(std::move(abandoned))
    , budget_(budget)
    , clock_(std::move(clock))
    , learned_(learned)
    , speeds_(learned)
{
    if (budget_.checkEvery == 0)
        budget_.checkEvery = 1;
    workStart_ = segmentStart_ = clockNs();
}

DesktopHost::~DesktopHost()
{
    const std::int64_t now = clockNs();
    measure(now);
    figures_.longestGap = std::max(figures_.longestGap, std::chrono::nanoseconds(now - workStart_));
    learned_ = speeds_;
    if (budget_.figures)
        *budget_.figures = figures_;
}

void DesktopHost::setCaption(std::string_view text)
{
    if (text == caption_)
        return;
    caption_.assign(text);
    window_.setWindowTitle(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void DesktopHost::measure(std::int64_t now)
{
    const std::int64_t worked = now - segmentStart_;
    if (worked >= kMeasurableNs && segmentPixels_ > 0)
        speeds_.pixelsPerNs[Index(pass_)] = double(segmentPixels_) / double(worked);
}

void DesktopHost::beginPass(OutlinePass pass, std::uint64_t pixels)
{
    cost_ = std::max<std::uint64_t>(pixels, 1);
    if (pass == pass_)
        return; // the stretch of work goes on (the first pass begins where the run does)
    const std::int64_t now = clockNs();
    measure(now);
    pass_ = pass;
    segmentStart_ = now;
    segmentPixels_ = 0;
}

std::uint64_t DesktopHost::takeQuietPoints(std::uint64_t wanted)
{
    const bool firstAsk = std::exchange(firstAsk_, false);
    const std::int64_t interval = std::chrono::nanoseconds(budget_.interval).count();
    if (interval <= 0 || wanted == 0)
        return 0;
    const std::int64_t now = clockNs();
    const std::int64_t left = interval - (now - workStart_);
    // Within a sixteenth of the interval: the next point is the real one.
    if (left <= interval / 16) {
        due_ = true;
        return 0;
    }
    // The speed of this pass's stretch so far is the best guess once it says something; the
    // grants before the stretch's end then converge on it.
    measure(now);
    double points = speeds_.pixelsPerNs[Index(pass_)] * double(left) / double(cost_);
    // A stretch that has not yet run long enough to be measured may be far slower than the last
    // one (the first touch of a bigger picture's fresh pages, a busy machine): its first grant
    // takes a quarter of the time left, and the grants after it go by the speed that quarter
    // showed. The first ask of a run is the exception when the whole run fits: then the passes
    // are done in one sweep, much faster than in blocks.
    const bool wholeRun = firstAsk && points >= double(wanted);
    if (now - segmentStart_ < kMeasurableNs && !wholeRun)
        points /= 4;
    // The smallest grant is checkEvery pixels of work: a point of the corner pass is a whole
    // column, and a few hundred of them may be more than the time left.
    const auto most = std::uint64_t(1) << 40;
    const std::uint64_t least = std::max<std::uint64_t>(1, budget_.checkEvery / cost_);
    const std::uint64_t grant = std::min<std::uint64_t>(wanted,
        std::clamp<std::uint64_t>(std::uint64_t(std::min(points, double(most))), least, most));
    segmentPixels_ += grant * cost_;
    return grant;
}

void DesktopHost::processEvents()
{
    if (due_) {
        realRound();
        return;
    }
    // Passes that never ask for quiet points: look at the clock every checkEvery points.
    segmentPixels_ += cost_;
    if (++sinceCheck_ < budget_.checkEvery)
        return;
    sinceCheck_ = 0;
    if (budget_.interval.count() > 0
        && clockNs() - workStart_ < std::chrono::nanoseconds(budget_.interval).count())
        return;
    realRound();
}

void DesktopHost::realRound()
{
    due_ = false;
    sinceCheck_ = 0;
    const std::int64_t begin = clockNs();
    const std::int64_t gap = begin - workStart_;
    measure(begin);
    QCoreApplication::processEvents();
    workStart_ = segmentStart_ = clockNs();
    segmentPixels_ = 0;
    figures_.rounds += 1;
    figures_.inEvents += std::chrono::nanoseconds(workStart_ - begin);
    figures_.longestGap = std::max(figures_.longestGap, std::chrono::nanoseconds(gap));
    if (budget_.figures)
        *budget_.figures = figures_;
    if (abandoned_ && abandoned_())
        throw RunAbandoned();
}
