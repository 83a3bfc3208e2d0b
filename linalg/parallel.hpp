// Work shared out over the machine's cores with threads of its own.
//
// How many threads is the caller's to say: every function here takes the
// count as an argument and none reads the environment.  availableCores and
// threadsFromSetting help a program decide it (the cores it may run on, an
// OMP_NUM_THREADS-like setting).
//
// A helper thread that cannot be started (no memory for its stack, a process
// limit) is not an error: its share is done by the calling thread (or, for
// onWorkers, by whoever takes it), so a tight limit makes the work slower,
// never fail.  Helpers get small stacks of the library's own, which
// releaseHelperStacks() gives back to the system (HelperThread), so that
// what the work needs later still finds the room under a tight `ulimit -v`.
#pragma once

#include "eigen_settings.hpp"
#include "ieee_arithmetic.hpp"

#include <Eigen/Core>

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace linalg {

// The cores this process may run on; at least 1.
inline unsigned availableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&cores));
    }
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

namespace detail {

// The stacks of helper threads: mapped here with a guard page below each,
// kept when a helper is joined for the next one to take (mapping, faulting
// in and unmapping a stack for every helper would cost more than small
// work itself), and unmapped all at once by release().
class StackPool {
public:
    static constexpr std::size_t stackBytes = std::size_t{1} << 20;
    static constexpr std::size_t guardBytes = std::size_t{64} << 10;

    // A stack's lowest byte (below it the guard); throws std::system_error
    // when no stack can be mapped.
    char* take() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (!free_.empty()) {
                char* const stack = free_.back();
                free_.pop_back();
                return stack;
            }
        }
        void* const mapped = mmap(nullptr, guardBytes + stackBytes, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (mapped == MAP_FAILED) {
            throw std::system_error(errno, std::generic_category(), "cannot map a helper thread's stack");
        }
        if (mprotect(mapped, guardBytes, PROT_NONE) != 0) {
            const int reason = errno;
            munmap(mapped, guardBytes + stackBytes);
            throw std::system_error(reason, std::generic_category(), "cannot guard a helper thread's stack");
        }
        return static_cast<char*>(mapped) + guardBytes;
    }

    // Keeps a stack that no thread runs on any more.
    void give(char* stack) noexcept {
        const std::lock_guard<std::mutex> hold(lock_);
        try {
            free_.push_back(stack);
        } catch (const std::bad_alloc&) {
            munmap(stack - guardBytes, guardBytes + stackBytes);
        }
    }

    // Unmaps every kept stack.
    void release() noexcept {
        const std::lock_guard<std::mutex> hold(lock_);
        for (char* const stack : free_) {
            munmap(stack - guardBytes, guardBytes + stackBytes);
        }
        free_.clear();
        free_.shrink_to_fit();
    }

private:
    std::mutex lock_;
    std::vector<char*> free_;
};

inline StackPool& stackPool() {
    static StackPool pool;
    return pool;
}

}  // namespace detail

// Gives the stacks of the helper threads that have finished back to the
// system.
inline void releaseHelperStacks() { detail::stackPool().release(); }

// Makes room for a large allocation that comes next: under an
// address-space limit (ulimit -v), gives the helpers' kept stacks back
// first, so that with helpers a run needs no more address space than
// without.  (Waiting for the allocation to fail first would not do: a
// failed malloc makes the C library reserve a further 64 MiB arena to try
// again in.)  Without a limit the stacks stay kept for the next helpers.
inline void makeRoomForLargeAllocation() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        releaseHelperStacks();
    }
}

// A helper thread that takes as little address space as it can, so that
// under a tight `ulimit -v` the room is left to the work itself:
//   - a stack of 1 MiB instead of the usual 8 (the work shared out here
//     needs a few kilobytes), from the library's own pool, which
//     releaseHelperStacks() empties: the C library would otherwise keep the
//     stacks of finished threads mapped where the caller cannot give them
//     back;
//   - nothing allocated or freed on it: the work it runs is owned and freed
//     by the thread that started it (std::thread frees it on the new thread,
//     and the first free on a thread makes glibc reserve a malloc arena of
//     64 MiB or more for it).
// A helper that was started must be joined before it goes.
class HelperThread {
public:
    // Starts function on a new thread; throws std::system_error when no
    // thread can be started, std::bad_alloc when there is no memory.
    template <typename Function>
    explicit HelperThread(Function&& function)
        : task_(std::make_unique<std::function<void()>>(std::forward<Function>(function))),
          stack_(detail::stackPool().take()) {
        pthread_attr_t attributes;
        int error = pthread_attr_init(&attributes);
        if (error == 0) {
            error = pthread_attr_setstack(&attributes, stack_, detail::StackPool::stackBytes);
            if (error == 0) {
                error = pthread_create(&thread_, &attributes, &run, task_.get());
            }
            pthread_attr_destroy(&attributes);
        }
        if (error != 0) {
            giveStackBack();
            throw std::system_error(error, std::generic_category(), "cannot start a helper thread");
        }
        started_ = true;
    }
    HelperThread(HelperThread&& other) noexcept
        : thread_(other.thread_),
          task_(std::move(other.task_)),
          stack_(std::exchange(other.stack_, nullptr)),
          started_(std::exchange(other.started_, false)) {}
    HelperThread& operator=(HelperThread&&) = delete;
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    ~HelperThread() { giveStackBack(); }

    void join() {
        if (started_) {
            pthread_join(thread_, nullptr);
            started_ = false;
        }
        giveStackBack();
    }

private:
    static void* run(void* task) {
        const IeeeArithmetic ieee;  // inherited from the starting thread too, but not promised
        (*static_cast<std::function<void()>*>(task))();
        return nullptr;
    }
    void giveStackBack() {
        if (stack_ != nullptr && !started_) {
            detail::stackPool().give(std::exchange(stack_, nullptr));
        }
    }

    pthread_t thread_{};
    std::unique_ptr<std::function<void()>> task_;
    char* stack_ = nullptr;
    bool started_ = false;
};

// How forEachRange and onWorkers start a helper thread: anything that takes
// the work and returns something to join() it by.  A test may put in its
// own, to see what happens when a thread cannot be started.
struct StartHelperThread {
    template <typename Function>
    HelperThread operator()(Function&& function) const {
        return HelperThread(std::forward<Function>(function));
    }
};

namespace detail {
struct NoWork {
    void operator()() const {}
};
}  // namespace detail

// Runs work(first, last) on contiguous ranges that together cover
// [0, count) exactly once, on up to `threads` threads, and returns when all
// are done.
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
template <typename Work, typename Start = StartHelperThread>
void forEachRange(Eigen::Index count, Eigen::Index minimumPerThread, const Work& work, unsigned threads,
                  const Start& start = Start()) {
    if (count <= 0) {
        return;
    }
    const Eigen::Index byWork = std::max<Eigen::Index>(1, count / std::max<Eigen::Index>(1, minimumPerThread));
    const Eigen::Index used = std::clamp<Eigen::Index>(static_cast<Eigen::Index>(threads), 1, byWork);
    const Eigen::Index piece = (count + used - 1) / used;

    std::vector<decltype(start(detail::NoWork()))> helpers;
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
    for (auto& helper : helpers) {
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
template <typename Work, typename Start = StartHelperThread>
void onWorkers(unsigned threads, const Work& work, const Start& start = Start()) {
    std::vector<decltype(start(detail::NoWork()))> helpers;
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
    for (auto& helper : helpers) {
        helper.join();
    }
}

}  // namespace linalg
