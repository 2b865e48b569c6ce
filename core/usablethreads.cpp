// SPDX-License-Identifier: MIT
#include "core/usablethreads.h"

#include <algorithm>
#include <sched.h>
#include <thread>

// Combines two processor counts, making do with one when the other is unavailable.
unsigned UsableThreads()
{
    unsigned usable = std::thread::hardware_concurrency();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const auto inMask = unsigned(CPU_COUNT(&set));
        // 0 means unknown; 16 with 4 in the mask gives 4.
        usable = usable == 0 ? inMask : std::min(usable, inMask);
    }
    return std::max(usable, 1u);
}
