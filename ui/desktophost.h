#pragma once

#include "core/outlinepasses.h"

#include <QElapsedTimer>
#include <QString>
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

// How often the event-processing points of a run really process window events: the clock is
// looked at every `checkEvery` points, and events are processed when `interval` has passed since
// the last time. {1, 0} processes events at every point.
struct EventBudget
{
    std::uint32_t checkEvery = 256;
    std::chrono::microseconds interval = std::chrono::milliseconds(5);
};

// The start command's host for the outline passes: progress texts go to the caption of `window`,
// and pending window events run at most every few milliseconds, which keeps the windows responsive
// without paying for a full event round at every pixel.
//
// Re-entrancy: QCoreApplication::processEvents() may run any handler of the program, the colour
// commands (with their modal dialog) and the closing of the main window among them. After each real
// event round `abandoned()` is asked; when it says so the host throws RunAbandoned and the run
// unwinds without touching its windows again.
class DesktopHost final : public PassHost
{
public:
    DesktopHost(QWidget& window, std::function<bool()> abandoned, EventBudget budget = {});

    void setCaption(std::string_view text) override;
    void processEvents() override;

private:
    QWidget& window_;
    std::function<bool()> abandoned_;
    EventBudget budget_;
    std::uint32_t sinceCheck_ = 0;
    QElapsedTimer sinceEvents_;
    std::string caption_;
};
