// How many cores this process may run on, for the thread counts whose 0 means "every core".
#pragma once

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace vortanex {

// The cores of the process's CPU affinity (taskset, a container's or a cluster job's cpuset,
// a Dask worker pinned to its cores), else every core of the system: on 2 of 15 cores, 15
// threads would only queue for the 2.
inline unsigned usableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace vortanex
