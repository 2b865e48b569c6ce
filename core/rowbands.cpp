// SPDX-License-Identifier: MIT
#include "core/rowbands.h"

#include "core/usablethreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

namespace {

// Process-wide: the cores are the process's (UsableThreads()), and every piece of work in bands
// shares them and their helper threads, whichever part of the program started it.
struct ProcessWide
{
    std::atomic<int> helpers { 0 }; // the helper threads of the leases held now
    std::once_flag poolOnce;
    // Never destroyed: its threads wait for work until the process ends, and joining them at exit
    // would only add to every run's time.
    BandPool* pool = nullptr;
};
ProcessWide processWide;

// Hands out the bands of [0, rows), `band` rows at a time, to whichever thread asks next.
class BandTaker
{
public:
    BandTaker(std::int32_t rows, std::int64_t band,
        const std::function<void(std::int32_t first, std::int32_t end)>& work)
        : rows_(rows)
        , band_(band)
        , work_(work)
    { }

    // Several bands a thread, taken in turn: a thread that starts late, or shares its core with
    // another process, takes fewer.
    void operator()()
    {
        for (;;) {
            const std::int64_t first = next_.fetch_add(band_, std::memory_order_relaxed);
            if (first >= rows_)
                return;
            work_(std::int32_t(first), std::int32_t(std::min<std::int64_t>(rows_, first + band_)));
        }
    }

private:
    const std::int32_t rows_;
    const std::int64_t band_;
    const std::function<void(std::int32_t, std::int32_t)>& work_;
    std::atomic<std::int64_t> next_ { 0 };
};

} // namespace

struct BandPool::State
{
    // One run's share of the helpers: `pending` of them not yet taken by a thread, `running` at
    // work on its bands.
    struct Job
    {
        BandTaker* take;
        int pending;
        int running = 0;
        std::condition_variable done;
    };

    int most;
    ThreadStarter start;
    std::mutex lock;
    std::condition_variable wake; // a job was queued, or the pool ends
    std::deque<Job*> queue; // jobs with helpers pending
    int queued = 0; // their pending helpers together
    int idle = 0; // threads waiting for a job
    int starting = 0; // threads started that have not yet come to wait for one
    bool ending = false;
    std::vector<std::jthread> threads; // room for `most`, so adding one never reallocates

    void serve()
    {
        std::unique_lock held(lock);
        --starting;
        for (;;) {
            ++idle;
            wake.wait(held, [this] { return ending || !queue.empty(); });
            --idle;
            if (ending)
                return;
            Job* job = queue.front();
            if (--job->pending == 0)
                queue.pop_front();
            --queued;
            ++job->running;
            held.unlock();
            (*job->take)();
            held.lock();
            // Under the lock, which the run's thread needs before it leaves, so the job is still
            // there.
            if (--job->running == 0 && job->pending == 0)
                job->done.notify_one();
        }
    }
};

BandPool::BandPool(int most, ThreadStarter start)
    : state_(std::make_unique<State>())
{
    state_->most = std::max(most, 0);
    state_->start = std::move(start);
    try {
        state_->threads.reserve(std::size_t(state_->most));
    } catch (const std::bad_alloc&) {
        state_->most = 0; // the calling threads do all the work
    }
}

BandPool::~BandPool()
{
    {
        const std::lock_guard held(state_->lock);
        state_->ending = true;
    }
    state_->wake.notify_all();
    state_->threads.clear(); // joined
}

int BandPool::threads() const
{
    const std::lock_guard held(state_->lock);
    return int(state_->threads.size());
}

void BandPool::run(std::int32_t rows, int count,
    const std::function<void(std::int32_t first, std::int32_t end)>& work, int bandsPerThread)
{
    if (count <= 1) {
        work(0, rows);
        return;
    }
    BandTaker take(rows, BandRows(rows, count, bandsPerThread), work);
    State& s = *state_;
    State::Job job { &take, count - 1, 0, {} };
    {
        const std::lock_guard held(s.lock);
        // Threads for the helpers that the idle ones, once the jobs before this one have theirs,
        // leave wanting.
        const int free = std::max(0, s.idle + s.starting - s.queued);
        const int missing = std::min(job.pending - free, s.most - int(s.threads.size()));
        for (int i = 0; i < missing; ++i) {
            try {
                auto serve = [&s] { s.serve(); };
                s.threads.push_back(s.start ? s.start(serve) : std::jthread(serve));
                ++s.starting;
            } catch (const std::system_error&) {
                break; // no thread to be had now (a process limit, say)
            } catch (const std::bad_alloc&) {
                break; // nor the memory to start one
            }
        }
        try {
            s.queue.push_back(&job);
            s.queued += job.pending;
        } catch (const std::bad_alloc&) {
            job.pending = 0; // no room in the queue: this thread alone
        }
    }
    for (int i = 0; i < count - 1; ++i)
        s.wake.notify_one();
    take();
    std::unique_lock held(s.lock);
    // Helpers that no thread has taken yet are no longer needed: every band is taken.
    if (job.pending > 0) {
        s.queue.erase(std::find(s.queue.begin(), s.queue.end(), &job));
        s.queued -= job.pending;
        job.pending = 0;
    }
    job.done.wait(held, [&job] { return job.running == 0; });
}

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
    if (!start) {
        std::call_once(processWide.poolOnce, [] {
            try {
                processWide.pool = new BandPool(int(UsableThreads()) - 1);
            } catch (const std::bad_alloc&) {
                // No pool: each piece of work runs on its calling thread alone.
            }
        });
        if (processWide.pool)
            processWide.pool->run(rows, count, work, bandsPerThread);
        else
            work(0, rows);
        return;
    }
    BandTaker take(rows, BandRows(rows, count, bandsPerThread), work);
    std::vector<std::jthread> threads; // joined when they go out of scope
    try {
        threads.reserve(std::size_t(count - 1));
    } catch (const std::bad_alloc&) {
        count = 1; // this thread alone
    }
    for (int i = 1; i < count; ++i) {
        try {
            threads.push_back(start([&take] { take(); }));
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
