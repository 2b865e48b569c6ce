// SPDX-License-Identifier: MIT
#pragma once

#include "core/usablethreads.h"

// How the single sweep (singlesweep.cpp) shares a large picture among the processor's cores: in
// bands of whole rows, which the threads (the calling one among them) take in turn. Each band reads
// the source rows it needs (one more above and below: read only) and writes its own rows of the
// result and of PixelBuffer alone, so the bands never touch the same memory and the result is the
// one of a single thread, byte for byte. (Inside core/passes and its tests only.)

#include <cstdint>
#include <functional>
#include <thread>

struct SweepBands
{
    // One thread for each this many pixels: below that, starting a thread costs more than it saves.
    std::int64_t minBandPixels = std::int64_t(1) << 21;
    // At most this many threads; 0 means as many as the process can run at once (UsableThreads()).
    unsigned threads = 0;
    // From this many pixels and threads on, the result is written past the caches: it would not
    // stay in them anyway, and the caches would read each line in before it is overwritten. A core
    // writes that way more slowly than through the caches (measured on 2 cores: 1.7 times the
    // time), so it pays only when enough cores share the memory's bandwidth (from 4 on).
    std::int64_t streamPixels = std::int64_t(1) << 23;
    int streamThreads = 4;
};

// The setting of every sweep from now on, process-wide (tests make bands small so that small
// pictures split; set it back before running the passes elsewhere). Not to be changed while a
// sweep runs.
void SetSweepBands(const SweepBands& bands);
SweepBands CurrentSweepBands();

// The number of threads for a width × height picture: 1 for a small one.
int SweepThreads(std::int32_t width, std::int32_t height, const SweepBands& bands);

// The threads of one sweep, taken for as long as it runs. With the number left to the machine
// (SweepBands::threads 0), the sweeps that run at the same time (a batch on every core, say) share
// UsableThreads(): each has its calling thread, and they start no more helper threads together
// than UsableThreads() - 1, so that side by side they do not start a thread for every core each.
class SweepThreadsLease
{
public:
    SweepThreadsLease(std::int32_t width, std::int32_t height, const SweepBands& bands);
    ~SweepThreadsLease();
    SweepThreadsLease(const SweepThreadsLease&) = delete;
    SweepThreadsLease& operator=(const SweepThreadsLease&) = delete;
    int threads() const { return 1 + helpers_; }

private:
    int helpers_ = 0;
    bool counted_ = false;
};

// Starts a thread running `work` (std::jthread by default); throws std::system_error when none
// can be had.
using ThreadStarter = std::function<std::jthread(std::function<void()> work)>;

// Calls work(first, end) for bands of the rows [0, rows) that together cover each row once, on
// `count` threads: the calling thread and count - 1 started by `start`, each taking the next band
// in turn until none is left. When a thread cannot be started (std::system_error, or
// std::bad_alloc for its state), no more are started and those running do all the work; nothing
// is aborted. Returns when every band is done. `work` must not throw.
void RunInBands(std::int32_t rows, int count,
    const std::function<void(std::int32_t first, std::int32_t end)>& work,
    const ThreadStarter& start = {});
