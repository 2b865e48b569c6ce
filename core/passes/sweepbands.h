// SPDX-License-Identifier: MIT
#pragma once

#include "core/rowbands.h"
#include "core/usablethreads.h"

// How the single sweep (singlesweep.cpp) shares a large picture among the processor's cores: in
// bands of whole rows, which the threads (the calling one among them) take in turn. Each band reads
// the source rows it needs (one more above and below: read only) and writes its own rows of the
// result and of PixelBuffer alone, so the bands never touch the same memory and the result is the
// one of a single thread, byte for byte. (Inside core/passes and its tests only.)

#include <cstdint>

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

// The number of threads for a width × height picture: 1 for a small one.
int SweepThreads(std::int32_t width, std::int32_t height, const SweepBands& bands);
// Whether a sweep of a width × height picture on `threads` threads writes past the caches.
bool SweepStreams(std::int32_t width, std::int32_t height, int threads, const SweepBands& bands);

// The threads of one sweep, taken for as long as it runs: with the number left to the machine
// (SweepBands::threads 0) a BandThreadsLease, shared with the other work running in bands;
// otherwise exactly the number asked for.
class SweepThreadsLease
{
public:
    SweepThreadsLease(std::int32_t width, std::int32_t height, const SweepBands& bands)
        : fixed_(bands.threads > 0 ? SweepThreads(width, height, bands) : 0)
        , lease_(fixed_ > 0 ? 1 : SweepThreads(width, height, bands))
    { }
    int threads() const { return fixed_ > 0 ? fixed_ : lease_.threads(); }

private:
    int fixed_;
    BandThreadsLease lease_;
};
