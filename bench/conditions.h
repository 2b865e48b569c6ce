// SPDX-License-Identifier: MIT
#pragma once

// The conditions a benchmark program ran under, printed as lines "condition NAME VALUE" before
// its table, and the load average again after it. On a shared machine a figure means little
// without them: the engine's bands run on every core the process may use and wait for the slowest,
// so while other programs keep those cores busy engine_vs_memcpy reads several times higher,
// while a memcpy on one thread loses only its share of one core.

#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <unistd.h>

#ifndef RAKUNE_BENCH_BUILD_TYPE
#define RAKUNE_BENCH_BUILD_TYPE ""
#endif

namespace benchconditions {

// The processors in `set` as taskset writes them ("0-3,8").
inline std::string CpuList(const cpu_set_t& set)
{
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        if (!list.empty())
            list += ',';
        list += std::to_string(cpu);
        if (last > cpu) {
            list += '-';
            list += std::to_string(last);
        }
        cpu = last;
    }
    return list;
}

inline void PrintLoad(const char* name)
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf(
            "condition %s %.2f %.2f %.2f (1, 5, 15 min)\n", name, load[0], load[1], load[2]);
    std::fflush(stdout);
}

// `sizes`: the pictures the program measures; `threads`: how many threads its cases use.
inline void PrintConditions(
    const char* program, const std::string& sizes, const std::string& threads)
{
    std::printf("condition program %s\n", program);
    const char* type = RAKUNE_BENCH_BUILD_TYPE;
    std::printf("condition build_type %s%s\n", *type ? type : "(none)",
#ifdef NDEBUG
        ""
#else
        " (assertions on)"
#endif
    );
    std::printf("condition cores_online %ld\n", sysconf(_SC_NPROCESSORS_ONLN));
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        std::printf("condition cores_usable %d (%s)\n", CPU_COUNT(&set), CpuList(set).c_str());
    std::printf("condition threads %s\n", threads.c_str());
    std::printf("condition sizes %s\n", sizes.c_str());
    PrintLoad("load_average_start");
}

} // namespace benchconditions
