// SPDX-License-Identifier: MIT
#include "core/passes/sweepbands.h"

#include <algorithm>
#include <sched.h>
#include <system_error>
#include <vector>

namespace {

SweepBands gBands;

} // namespace

void SetSweepBands(const SweepBands& bands) { gBands = bands; }

SweepBands CurrentSweepBands() { return gBands; }

unsigned UsableThreads()
{
    unsigned usable = std::thread::hardware_concurrency();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const auto inMask = unsigned(CPU_COUNT(&set));
        usable = usable == 0 ? inMask : std::min(usable, inMask);
    }
    return std::max(usable, 1u);
}

int BandCount(std::int32_t width, std::int32_t height, const SweepBands& bands)
{
    if (width <= 0 || height <= 1)
        return 1;
    const std::int64_t pixels = std::int64_t(width) * height;
    const std::int64_t bySize = pixels / std::max<std::int64_t>(bands.minBandPixels, 1);
    const unsigned threads = bands.threads > 0 ? bands.threads : UsableThreads();
    return int(std::max<std::int64_t>(
        1, std::min({ bySize, std::int64_t(threads), std::int64_t(height) })));
}

void RunInBands(std::int32_t rows, int count,
    const std::function<void(std::int32_t first, std::int32_t end)>& work,
    const ThreadStarter& start)
{
    auto band = [&](int i) {
        work(std::int32_t(std::int64_t(rows) * i / count),
            std::int32_t(std::int64_t(rows) * (i + 1) / count));
    };
    if (count <= 1) {
        work(0, rows);
        return;
    }
    // Declared before the threads, so that it outlives them whatever happens.
    std::vector<int> here;
    std::vector<std::jthread> threads; // joined when they go out of scope
    here.reserve(std::size_t(count));
    threads.reserve(std::size_t(count - 1));
    here.push_back(0);
    for (int i = 1; i < count; ++i) {
        try {
            std::function<void()> job = [&band, i] { band(i); };
            threads.push_back(start ? start(std::move(job)) : std::jthread(std::move(job)));
        } catch (const std::system_error&) {
            here.push_back(i); // no thread to be had (a process limit, say): this one does it
        }
    }
    for (const int i : here)
        band(i);
}
