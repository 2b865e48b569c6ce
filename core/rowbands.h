// SPDX-License-Identifier: MIT
#pragma once

// Work on a picture's rows shared among threads: the engine's single sweep and the quick BMP
// reader split a large picture into bands of whole rows, which the calling thread and a few
// helpers take in turn.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

// The threads of one piece of such work, taken for as long as it runs. Pieces that run at the
// same time (a batch on every core, say) share UsableThreads(): each has its calling thread, and
// together they start no more helper threads than UsableThreads() - 1, so that side by side they
// do not each start a thread for every core.
class BandThreadsLease
{
public:
    // `wanted`: threads the work would use alone, the calling one included.
    explicit BandThreadsLease(int wanted);
    ~BandThreadsLease();
    BandThreadsLease(const BandThreadsLease&) = delete;
    BandThreadsLease& operator=(const BandThreadsLease&) = delete;
    int threads() const { return 1 + helpers_; }

private:
    int helpers_ = 0;
};

// Starts a thread running `work` (std::jthread by default); throws std::system_error when none
// can be had.
using ThreadStarter = std::function<std::jthread(std::function<void()> work)>;

// Helper threads kept for work in bands, so that a batch of files does not start threads for
// each file: started when first needed, at most `most` of them, they wait for work between runs
// and stay until the pool is destroyed (the process's pool, which RunInBands uses, until the
// process ends). Each runs on a thread of its own from `start` (std::jthread by default).
//
// run(rows, count, work, bandsPerThread) does what RunInBands does, with the pool's threads as the
// helpers: the calling thread takes bands too, and it returns when every band is done. A helper
// still busy with other work, or one that cannot be started (std::system_error or std::bad_alloc;
// the pool tries again on a later run), leaves its bands to those running. Runs may overlap, from
// any threads, but none may be running when the pool is destroyed; `work` must not throw.
class BandPool
{
public:
    explicit BandPool(int most, ThreadStarter start = {});
    ~BandPool();
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    void run(std::int32_t rows, int count,
        const std::function<void(std::int32_t first, std::int32_t end)>& work,
        int bandsPerThread = 8);

    int threads() const; // started so far and still there

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Calls work(first, end) for bands of the rows [0, rows) that together cover each row once, on
// `count` threads: the calling thread and count - 1 helpers, each taking the next band in turn
// until none is left, about `bandsPerThread` bands a thread. The helpers are the process's
// BandPool (at most UsableThreads() - 1 threads), or with `start` given, threads it starts for
// this call alone. When a thread cannot be started (std::system_error, or std::bad_alloc for its
// state), no more are started and those running do all the work; nothing is aborted. Returns
// when every band is done. `work` must not throw.
void RunInBands(std::int32_t rows, int count,
    const std::function<void(std::int32_t first, std::int32_t end)>& work,
    const ThreadStarter& start = {}, int bandsPerThread = 8);

// The rows of each band RunInBands(rows, count, …, bandsPerThread) hands out (the last one may be
// shorter): the bands start at the multiples of it.
std::int32_t BandRows(std::int32_t rows, int count, int bandsPerThread = 8);
