// SPDX-License-Identifier: MIT
#pragma once

#include "core/colorvalue.h"
#include "core/passes/changemasks.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Long steps of the commands (decoding a picture, writing a file, sizing the result picture) run
// on a thread of their own while the user-interface thread waits for them and goes on processing
// window events, so that the windows repaint, expose and resize and the busy cursor shows. The
// command's own steps stay in their order: it continues only once the work has returned.
//
// Re-entrancy: the user's input (mouse, keys, wheel; under X11 also a close from the window
// manager) stays queued during the wait (QEventLoop::ExcludeUserInputEvents) and is handled at the
// caller's next plain event round, as a command that did the work on its own thread would handle
// it: a click made meanwhile runs after the command, or at the next event round of a run. What
// is delivered meanwhile are window-system events (paint, expose, resize, a drag over the
// windows) and posted events, among them a programmatic close; so handlers may still run nested
// inside the wait. The command that waits keeps the load, start and save commands from starting
// meanwhile (DesktopModel: the command in progress, which the buttons show). The work must not
// touch widgets, nor anything a nested handler may change: it takes its inputs by value or reads
// data that stays still while the command waits, and hands its result back through what it
// captured.
//
// Closing the main window while work runs does not cut it short: the wait goes on until the work
// has returned (a file being written is completed or fails whole), and the command then unwinds
// without touching its windows. No thread outlives the call.

// Runs `work` on a worker thread and processes window events but no user input on the calling
// thread until it has returned, at least one round of them; a busy cursor is shown meanwhile.
// Rethrows what the work threw. When no thread can be started (a limit on threads), the work runs
// on the calling thread without event processing, as a command would without a worker.
void RunBesideEvents(const std::function<void()>& work);

// One round of window events but no user input, as RunBesideEvents processes them: the input
// stays queued for the caller's next plain event round, which takes it.
void ProcessEventsLeavingInput();

// Takes the user's input left queued by a wait and hands it on when it goes out of scope, in the
// order it came. Constructed right after the wait, while the command's buttons are still
// disabled, and kept until the command has ended:
// - input for a widget that is disabled then is dropped, as Qt drops it, also where the command
//   enables the widget before the input would otherwise have come out of the queue: a click on a
//   button during the wait does nothing, as the button looked;
// - the rest (clicks, keys and wheel turns for the program's widgets) is posted to its widgets
//   again at the end, so it is handled at the next event round after the command, as without a
//   worker thread; a modal message box the command shows meanwhile cannot swallow it (a modal box
//   blocks input to the other windows, and Qt drops what reaches a blocked window). Input for a
//   widget that is gone by then is dropped.
// Taking the input is one plain event round; everything else it delivers is handled as in any
// round (a close among them).
class HeldInput
{
public:
    HeldInput();
    ~HeldInput();
    HeldInput(const HeldInput&) = delete;
    HeldInput& operator=(const HeldInput&) = delete;

private:
    class Catcher;
    std::unique_ptr<Catcher> catcher_;
};

// Fills `count` values from `data` on with `value`, in parallel on a few threads for a large
// block, so that the first touch of fresh memory (the system zeroing fresh pages, which on some
// machines is slow) is shared between cores. Runs on the calling thread alone when threads cannot
// be started.
void FillInParallel(ColorValue* data, std::size_t count, ColorValue value);

// Whether the result picture of a picture of `width` × `height` is sized and cleared while that
// picture loads, beside the same event rounds as its decoding, instead of by the start command's
// first click: from 16 megapixels on (64 MiB, where the picture's memory comes in 2 MiB pages).
// The first touch of that much fresh memory takes tens of milliseconds after another program has
// freed a lot of memory (the system zeroes the fresh huge pages then), and the click, which shows
// the result window and starts drawing into it at once, is where it would be felt. Below that a
// clearing takes a few milliseconds and the result of the earlier picture is not doubled in
// memory for it during a load.
bool ClearsResultAhead(std::int32_t width, std::int32_t height);

// Sizes `scratch` for a run of the passes on a picture of `width` × `height` (with corner removal,
// the larger of the two needs) and has the system put its pages in place now, so that the run
// does not fault them in between its event rounds. What the scratch holds stays as it was.
// Throws std::bad_alloc when the memory cannot be had.
void PrepareScratch(OutlineScratch& scratch, std::int32_t width, std::int32_t height);
