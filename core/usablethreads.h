// SPDX-License-Identifier: MIT
#pragma once

// How many threads the process can run at once: the processors in its affinity mask
// (sched_getaffinity, e.g. under taskset), at most std::thread::hardware_concurrency(); at least 1.
// The engine's bands, the quick BMP reader and the desktop's parallel fill size their threads by
// it.
unsigned UsableThreads();
