// SPDX-License-Identifier: MIT
#include "core/passes/sweepbands.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <vector>

namespace {

SweepBands gBands;
// The helper threads of the sweeps running now (those that left the number to the machine).
std::atomic<int> gHelpers { 0 };

} // namespace

void SetSweepBands(const SweepBands& bands) { gBands = bands; }

SweepBands CurrentSweepBands() { return gBands; }

int SweepThreads(std::int32_t width, std::int32_t height, const SweepBands& bands)
{
    if (width <= 0 || height <= 1)
        return 1;
    const std::int64_t pixels = std::int64_t(width) * height;
    const std::int64_t bySize = pixels / std::max<std::int64_t>(bands.minBandPixels, 1);
    const unsigned threads = bands.threads > 0 ? bands.threads : UsableThreads();
    return int(std::max<std::int64_t>(
        1, std::min({ bySize, std::int64_t(threads), std::int64_t(height) })));
}

SweepThreadsLease::SweepThreadsLease(
    std::int32_t width, std::int32_t height, const SweepBands& bands)
{
    const int wanted = SweepThreads(width, height, bands) - 1;
    if (bands.threads > 0 || wanted <= 0) {
        helpers_ = std::max(wanted, 0);
        return;
    }
    const int limit = int(UsableThreads()) - 1;
    int busy = gHelpers.load(std::memory_order_relaxed);
    int take = 0;
    do {
        take = std::min(wanted, std::max(0, limit - busy));
        if (take == 0)
            return;
    } while (!gHelpers.compare_exchange_weak(busy, busy + take, std::memory_order_relaxed));
    helpers_ = take;
    counted_ = true;
}

SweepThreadsLease::~SweepThreadsLease()
{
    if (counted_)
        gHelpers.fetch_sub(helpers_, std::memory_order_relaxed);
}

void RunInBands(std::int32_t rows, int count,
    const std::function<void(std::int32_t first, std::int32_t end)>& work,
    const ThreadStarter& start)
{
    if (count <= 1) {
        work(0, rows);
        return;
    }
    // Several bands a thread, taken in turn: a thread that starts late, or shares its core with
    // another process, takes fewer.
    const std::int64_t band = std::max<std::int64_t>(1, rows / (std::int64_t(count) * 8));
    std::atomic<std::int64_t> next { 0 };
    auto take = [&] {
        for (;;) {
            const std::int64_t first = next.fetch_add(band, std::memory_order_relaxed);
            if (first >= rows)
                return;
            work(std::int32_t(first), std::int32_t(std::min<std::int64_t>(rows, first + band)));
        }
    };
    std::vector<std::jthread> threads; // joined when they go out of scope
    try {
        threads.reserve(std::size_t(count - 1));
    } catch (const std::bad_alloc&) {
        count = 1; // this thread alone
    }
    for (int i = 1; i < count; ++i) {
        try {
            threads.push_back(start ? start(take) : std::jthread(take));
        } catch (const std::system_error&) {
            break; // no thread to be had (a process limit, say): those running do the rest
        } catch (const std::bad_alloc&) {
            break; // nor the memory to start one
        }
    }
    take();
}
