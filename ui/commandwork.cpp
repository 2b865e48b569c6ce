// SPDX-License-Identifier: MIT
#include "ui/commandwork.h"

#include "core/usablethreads.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The busy cursor for as long as it is in scope.
class BusyCursor
{
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Below this a block is filled on one thread: starting threads would cost more than they save.
constexpr std::size_t kParallelFillValues = std::size_t(8) << 20; // 32 MiB
// Each thread's share is whole 2 MiB pages, so that no page is touched by two threads.
constexpr std::size_t kPageValues = (std::size_t(2) << 20) / sizeof(ColorValue);
constexpr unsigned kMostFillThreads = 8;
// Result pictures from this many values on are cleared while their picture loads.
constexpr std::uint64_t kClearedAheadValues = std::uint64_t(16) << 20; // 64 MiB

// Wakes the event dispatcher once the rounds that left the user's input queued are over. Qt's
// GLib dispatcher (the usual one) takes queued window-system events only in a round that follows
// a wake-up, and a round without user input uses up the wake-up that queuing the input gave: a
// click made during the wait would otherwise stay queued until something else woke the
// dispatcher (a failed load shows no window and queues nothing, so it waited for the next mouse
// move).
void WakeForQueuedInput()
{
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

} // namespace

void ProcessEventsLeavingInput()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    WakeForQueuedInput();
}

void RunBesideEvents(const std::function<void()>& work)
{
    const BusyCursor cursor;
    std::atomic<bool> done { false };
    std::exception_ptr failure;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            done.store(true, std::memory_order_release);
            // A wake-up that comes before the wait begins makes the wait return at once.
            if (dispatcher)
                dispatcher->wakeUp();
        });
    } catch (const std::system_error&) {
        work(); // no thread to be had: the plain order, without events
        return;
    }
    // One round in any case, so that the windows are painted during the wait whether the work is
    // quick or not. The user's input stays queued: a click made now is handled after the command,
    // where a command without a worker thread would handle it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    while (!done.load(std::memory_order_acquire))
        QCoreApplication::processEvents(
            QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    worker.join();
    WakeForQueuedInput();
    if (failure)
        std::rethrow_exception(failure);
}

// Takes the user's input for widgets out of the event stream while installed, keeping a copy.
class HeldInput::Catcher final : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            // At the widget the window has chosen (the one under the pointer, the one with the
            // focus, the one that took the press for its release); the window's own copy passes.
            // Input for a widget that was disabled when it came is dropped, as Qt drops it.
            if (auto* widget = qobject_cast<QWidget*>(watched)) {
                if (widget->isEnabled())
                    held.push_back({ widget, std::unique_ptr<QEvent>(event->clone()) });
                return true;
            }
            return false;
        default:
            return false;
        }
    }

    struct Held
    {
        QPointer<QWidget> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> held;
};

HeldInput::HeldInput()
    : catcher_(std::make_unique<Catcher>())
{
    QCoreApplication::instance()->installEventFilter(catcher_.get());
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(catcher_.get());
}

HeldInput::~HeldInput()
{
    for (Catcher::Held& h : catcher_->held)
        if (h.receiver)
            QCoreApplication::postEvent(h.receiver, h.event.release());
}

void FillInParallel(ColorValue* data, std::size_t count, ColorValue value)
{
    // One core stays free for the user-interface thread, which processes events meanwhile.
    const unsigned cores = UsableThreads();
    const std::size_t parts = count < kParallelFillValues || cores < 3
        ? 1
        : std::min<std::size_t>({ cores - 1, kMostFillThreads, count / (kParallelFillValues / 2) });
    const std::size_t perPart = (count + parts - 1) / parts;
    const std::size_t share = (perPart + kPageValues - 1) / kPageValues * kPageValues;
    const auto fill = [=](std::size_t part) {
        const std::size_t begin = std::min(count, part * share);
        const std::size_t end = std::min(count, begin + share);
        std::fill(data + begin, data + end, value);
    };
    std::vector<std::thread> helpers;
    std::size_t part = 1;
    try {
        helpers.reserve(parts);
        for (; part < parts; ++part)
            helpers.emplace_back(fill, part);
    } catch (const std::exception&) {
        // Fewer threads than planned: this one takes the rest.
    }
    for (std::size_t rest = part; rest < parts; ++rest)
        fill(rest);
    fill(0);
    for (std::thread& t : helpers)
        t.join();
}

bool ClearsResultAhead(std::int32_t width, std::int32_t height)
{
    return width > 0 && height > 0
        && std::uint64_t(width) * std::uint64_t(height) >= kClearedAheadValues;
}

void PrepareScratch(OutlineScratch& scratch, std::int32_t width, std::int32_t height)
{
    const ChangeMasks sized(width, height, true, scratch);
    // A write of what each page holds: fresh pages come in zeroed, used ones keep their words.
    auto* bytes = reinterpret_cast<volatile unsigned char*>(scratch.words.data());
    const std::size_t size = scratch.words.size() * sizeof(std::uint64_t);
    for (std::size_t at = 0; at < size; at += 4096)
        bytes[at] = bytes[at];
}
