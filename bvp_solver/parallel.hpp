// Work split over the machine's cores with standard threads.
//
// The number of threads is OMP_NUM_THREADS when that is a positive whole
// number, as for any OpenMP program, and otherwise the number of cores the
// process may run on (its CPU affinity, as nproc counts them).  A thread that cannot be started (no memory for its stack,
// a process limit) leaves its share to the calling thread, so a tight
// memory limit makes the work slower, never fail.
#pragma once

#include <Eigen/Core>

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace bvp {

// The cores this process may run on.
inline unsigned availableCores() {
#if defined(__linux__)
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&cores));
    }
#endif
    return std::thread::hardware_concurrency();
}

// OMP_NUM_THREADS when it is a positive whole number (surrounding blanks
// allowed), otherwise the cores available; at least 1, at most 1024.
inline unsigned workerThreads() {
    unsigned threads = availableCores();
    if (const char* setting = std::getenv("OMP_NUM_THREADS")) {
        char* end = nullptr;
        errno = 0;
        const long requested = std::strtol(setting, &end, 10);
        while (end != nullptr && (*end == ' ' || *end == '\t')) {
            ++end;
        }
        if (end != setting && end != nullptr && *end == '\0' && errno == 0 && requested > 0) {
            threads = static_cast<unsigned>(std::min(requested, 1024L));
        }
    }
    return std::clamp(threads, 1U, 1024U);
}

// Runs work(first, last) on contiguous ranges that together cover
// [0, count) exactly once, one range per thread, each at least
// minimumPerThread long (so small jobs stay on the calling thread).  Returns
// when all ranges are done.  work must not throw.
template <typename Work>
void forEachRange(Eigen::Index count, Eigen::Index minimumPerThread, const Work& work) {
    if (count <= 0) {
        return;
    }
    const Eigen::Index byWork = std::max<Eigen::Index>(1, count / std::max<Eigen::Index>(1, minimumPerThread));
    const Eigen::Index threads = std::min<Eigen::Index>(byWork, workerThreads());
    const Eigen::Index chunk = (count + threads - 1) / threads;

    std::vector<std::thread> helpers;
    std::vector<std::pair<Eigen::Index, Eigen::Index>> leftOver;
    try {
        helpers.reserve(static_cast<std::size_t>(threads));
        leftOver.reserve(static_cast<std::size_t>(threads));
    } catch (const std::bad_alloc&) {
        work(0, count);  // no room even for the bookkeeping: do it all here
        return;
    }
    for (Eigen::Index first = chunk; first < count; first += chunk) {
        const Eigen::Index last = std::min(count, first + chunk);
        try {
            helpers.emplace_back([&work, first, last] { work(first, last); });
        } catch (const std::system_error&) {
            leftOver.emplace_back(first, last);
        } catch (const std::bad_alloc&) {
            leftOver.emplace_back(first, last);
        }
    }
    work(0, std::min(chunk, count));
    for (const auto& [first, last] : leftOver) {
        work(first, last);
    }
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

}  // namespace bvp
