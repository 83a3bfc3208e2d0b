// Work shared out over the machine's cores with standard threads.
//
// How many threads: OMP_NUM_THREADS when it is a positive whole number, as
// for any OpenMP program, and otherwise the number of cores this process may
// run on (its CPU affinity, as nproc counts them).
//
// A helper thread that cannot be started (no memory for its stack, a process
// limit) is not an error: its range is done by the calling thread after its
// own, so a tight limit makes the work slower, never fail.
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
#include <utility>
#include <vector>

namespace linalg {

// The cores this process may run on; at least 1.
inline unsigned availableCores() {
#if defined(__linux__)
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&cores));
    }
#endif
    return std::max(1U, std::thread::hardware_concurrency());
}

// The thread count that a setting of OMP_NUM_THREADS asks for, on a machine
// with `cores` available: the setting when it is a whole number from 1 up
// (blanks around it allowed, at most 1024), else `cores`.  A missing
// setting (nullptr), an empty one, 0, a negative number, a fraction, a
// number out of range or any other text leave `cores`.  At least 1.
inline unsigned threadsFromSetting(const char* setting, unsigned cores) {
    unsigned threads = cores;
    if (setting != nullptr) {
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

// The thread count for this process: OMP_NUM_THREADS as threadsFromSetting
// reads it, against the cores available.
inline unsigned workerThreads() { return threadsFromSetting(std::getenv("OMP_NUM_THREADS"), availableCores()); }

// How forEachRange starts a helper thread.  A test may put in its own, to
// see what happens when a thread cannot be started.
struct StartStandardThread {
    template <typename Function>
    std::thread operator()(Function&& function) const {
        return std::thread(std::forward<Function>(function));
    }
};

// Runs work(first, last) on contiguous ranges that together cover
// [0, count) exactly once, and returns when all are done.
//
// The ranges: with t = min(threads, max(1, count / minimumPerThread))
// threads, [0, count) is cut into pieces of ceil(count / t) indices, the
// last piece shorter when t does not divide count; that makes at most t
// pieces, and fewer when the rounding up leaves nothing for the last ones.
// So a count below 2 * minimumPerThread stays in one piece on the calling
// thread.  The calling thread does the first piece, a helper thread each of
// the others.  A helper that start() cannot start (std::system_error,
// std::bad_alloc) leaves its piece to the calling thread, which does it
// after its own.
//
// work must not throw; it is called from several threads at once, each on
// indices of its own.
template <typename Work, typename Start = StartStandardThread>
void forEachRange(Eigen::Index count, Eigen::Index minimumPerThread, const Work& work,
                  unsigned threads = workerThreads(), const Start& start = Start()) {
    if (count <= 0) {
        return;
    }
    const Eigen::Index byWork = std::max<Eigen::Index>(1, count / std::max<Eigen::Index>(1, minimumPerThread));
    const Eigen::Index used = std::clamp<Eigen::Index>(static_cast<Eigen::Index>(threads), 1, byWork);
    const Eigen::Index piece = (count + used - 1) / used;

    std::vector<std::thread> helpers;
    std::vector<std::pair<Eigen::Index, Eigen::Index>> leftOver;
    try {
        helpers.reserve(static_cast<std::size_t>(used));
        leftOver.reserve(static_cast<std::size_t>(used));
    } catch (const std::bad_alloc&) {
        work(0, count);  // no room even for the bookkeeping: do it all here
        return;
    }
    for (Eigen::Index first = piece; first < count; first += piece) {
        const Eigen::Index last = std::min(count, first + piece);
        try {
            helpers.push_back(start([&work, first, last] { work(first, last); }));
        } catch (const std::system_error&) {
            leftOver.emplace_back(first, last);
        } catch (const std::bad_alloc&) {
            leftOver.emplace_back(first, last);
        }
    }
    work(0, std::min(piece, count));
    for (const auto& [first, last] : leftOver) {
        work(first, last);
    }
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

// Runs work(worker) on up to `threads` workers at once, worker 0 being the
// calling thread and the others helper threads, and returns when all are
// done.  For work that shares itself out: each worker takes tasks from a
// common counter until none are left, so a helper that start() cannot start
// (std::system_error, std::bad_alloc) is simply left out and the others,
// the calling thread always among them, do its share.  `worker` (below
// `threads`) lets each keep scratch of its own.
//
// work must not throw.
template <typename Work, typename Start = StartStandardThread>
void onWorkers(unsigned threads, const Work& work, const Start& start = Start()) {
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads > 1 ? threads - 1 : 0);
    } catch (const std::bad_alloc&) {
        threads = 1;  // no room even for the bookkeeping: do it all here
    }
    for (unsigned worker = 1; worker < threads; ++worker) {
        try {
            helpers.push_back(start([&work, worker] { work(worker); }));
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {}
    }
    work(0U);
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

}  // namespace linalg
