// SPDX-License-Identifier: MIT
#include "core/rowbands.h"

#include "core/usablethreads.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <vector>

namespace {

// Process-wide: the cores are the process's (UsableThreads()), and every piece of work in bands
// shares them, whichever part of the program started it.
struct ProcessWide
{
    std::atomic<int> helpers { 0 }; // the helper threads of the leases held now
};
ProcessWide processWide;

} // namespace

BandThreadsLease::BandThreadsLease(int wanted)
{
    const int want = wanted - 1;
    if (want <= 0)
        return;
    const int limit = int(UsableThreads()) - 1;
    int busy = processWide.helpers.load(std::memory_order_relaxed);
    int take = 0;
    do {
        take = std::min(want, std::max(0, limit - busy));
        if (take == 0)
            return;
    } while (
        !processWide.helpers.compare_exchange_weak(busy, busy + take, std::memory_order_relaxed));
    helpers_ = take;
}

BandThreadsLease::~BandThreadsLease()
{
    if (helpers_ > 0)
        processWide.helpers.fetch_sub(helpers_, std::memory_order_relaxed);
}

void RunInBands(std::int32_t rows, int count,
    const std::function<void(std::int32_t first, std::int32_t end)>& work,
    const ThreadStarter& start, int bandsPerThread)
{
    if (count <= 1) {
        work(0, rows);
        return;
    }
    // Several bands a thread, taken in turn: a thread that starts late, or shares its core with
    // another process, takes fewer.
    const std::int64_t band = BandRows(rows, count, bandsPerThread);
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

std::int32_t BandRows(std::int32_t rows, int count, int bandsPerThread)
{
    if (count <= 1)
        return std::max<std::int32_t>(rows, 1);
    return std::int32_t(
        std::max<std::int64_t>(1, rows / (std::int64_t(count) * std::max(bandsPerThread, 1))));
}
