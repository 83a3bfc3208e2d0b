// Sharing work over threads: how many threads, and that every index is done
// exactly once, also when threads cannot be started.
#include "linalg/parallel.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Eigen::Index;

TEST(WorkerThreads, TakesAPositiveWholeNumberFromTheSettingAndOtherwiseTheCores) {
    // Blanks around the number and a leading plus are accepted, but the rest must be a number to
    // its end, so 4abc and 2.5 fall back to the cores. A number that is merely large is cut to
    // 1024, while one too long for a 64-bit integer counts as unusable and gives 6.
    const struct {
        const char* setting;  // nullptr: not set
        unsigned expected;    // with 6 cores
    } cases[] = {
        {nullptr, 6},
        {"", 6},
        {"1", 1},
        {"4", 4},
        {"16", 16},
        {" 3", 3},
        {"3 ", 3},
        {"\t2\t", 2},
        {"0", 6},
        {"-2", 6},
        {"abc", 6},
        {"4abc", 6},
        {"2.5", 6},
        {"+5", 5},
        {"1024", 1024},
        {"5000", 1024},
        {"99999999999999999999", 6},
        {"0x10", 6},
        {" ", 6},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(linalg::threadsFromSetting(tc.setting, 6), tc.expected)
            << "OMP_NUM_THREADS " << (tc.setting ? "\"" + std::string(tc.setting) + "\"" : "unset");
    }
    // The standard library may report 0 cores when it cannot tell, and a count of 0 would leave
    // nobody to do the work.
    EXPECT_EQ(linalg::threadsFromSetting(nullptr, 0), 1U) << "at least one";
}

// Runs forEachRange and records, for every index, how often it was done,
// and every range with the thread that did it.
struct Coverage {
    // The elements are ints and not bools: a vector of bool packs its bits, and threads writing
    // neighbouring indices would then race.
    std::vector<int> times;
    std::vector<std::pair<Index, Index>> ranges;
    // Filled together with ranges under one lock, so entry k of both belongs to the same call; the
    // order is that in which the ranges finished.
    std::vector<std::thread::id> doers;
};

// The Start parameter lets a test put in a starter that fails; by default real threads are
// started.
template <typename Start = linalg::StartHelperThread>
Coverage cover(Index count, Index minimum, unsigned threads, const Start& start = Start()) {
    Coverage coverage;
    // A negative count would turn into a huge size when cast, so it is raised to 0 first.
    coverage.times.assign(static_cast<std::size_t>(std::max<Index>(count, 0)), 0);
    std::mutex lock;
    linalg::forEachRange(
        count, minimum,
        [&](Index first, Index last) {
            for (Index i = first; i < last; ++i) {
                ++coverage.times[static_cast<std::size_t>(i)];  // each index by one thread only
            }
            // Both vectors may reallocate as they grow, so appending needs the lock. It is taken
            // after the loop, which leaves the counting itself to run in parallel.
            const std::lock_guard<std::mutex> hold(lock);
            coverage.ranges.emplace_back(first, last);
            coverage.doers.push_back(std::this_thread::get_id());
        },
        threads, start);
    // The result is read without the lock, which relies on forEachRange returning only after every
    // range is done.
    return coverage;
}

bool eachIndexOnce(const Coverage& coverage) {
    for (const int times : coverage.times) {
        // A 0 is an index that was missed and a 2 one that was done twice. With no indices at all
        // the answer is true.
        if (times != 1) {
            return false;
        }
    }
    return true;
}

TEST(ForEachRange, DoesEachIndexExactlyOnceInAtMostOneRangePerThread) {
    for (const unsigned threads : {1U, 2U, 3U, 7U, 8U}) {
        for (const Index minimum : {Index{1}, Index{3}, Index{64}}) {
            for (const Index count :
                 {Index{0}, Index{1}, Index{2}, threads - Index{1}, Index{threads}, threads + Index{1}, 2 * minimum - 1,
                  2 * minimum, minimum * threads - 1, minimum * threads + 1, Index{1000}}) {
                const std::string label = std::to_string(count) + " indices, minimum " + std::to_string(minimum) +
                                          ", " + std::to_string(threads) + " threads";
                const Coverage coverage = cover(count, minimum, threads);
                EXPECT_TRUE(eachIndexOnce(coverage)) << label;
                EXPECT_LE(coverage.ranges.size(), std::size_t{threads}) << label;
                // Fewer than 2 * minimum indices cannot make two ranges of the minimum size: with
                // a minimum of 64, 127 indices must stay whole, while 128 may be split. A count of
                // 0 is left out because it need not produce a range.
                if (count > 0 && count < 2 * minimum) {
                    EXPECT_EQ(coverage.ranges.size(), 1U) << label << ": a small job stays in one piece";
                }
                for (const auto& [first, last] : coverage.ranges) {
                    EXPECT_LT(first, last) << label << ": no empty range";
                }
            }
        }
    }
}

TEST(ForEachRange, LeavesTheRangeOfAThreadThatCannotStartToTheCallingThread) {
    // Of the 7 helpers, the 1st, 3rd, 5th and 7th fail to start for want of a
    // thread, the 4th for want of memory.
    struct Refusing {
        // Mutable because cover passes the starter on as const. The plain int relies on the
        // helpers being started one after another.
        mutable int calls = 0;
        std::thread operator()(std::function<void()> function) const {
            ++calls;
            // Calls 1, 3, 5 and 7 throw here and call 4 throws below, so only calls 2 and 6 return
            // a thread. That leaves 2 of the 8 ranges to helpers and 6 to the caller.
            if (calls % 2 == 1) {
                throw std::system_error(EAGAIN, std::generic_category(), "no thread");
            }
            if (calls % 4 == 0) {
                throw std::bad_alloc();
            }
            return std::thread(std::move(function));
        }
    };
    // 1000 divides evenly into 8 ranges of 125; 999 does not, so the ranges cannot all be equal.
    for (const Index count : {Index{999}, Index{1000}}) {
        // A new object for each count starts the calls at 0 again; after 7 earlier calls the
        // pattern of failures would be shifted.
        const Refusing refusing;
        const Coverage coverage = cover(count, 1, 8, refusing);
        EXPECT_TRUE(eachIndexOnce(coverage)) << count;
        std::size_t onCaller = 0;
        for (const auto& doer : coverage.doers) {
            onCaller += doer == std::this_thread::get_id() ? 1U : 0U;
        }
        EXPECT_EQ(coverage.ranges.size(), 8U) << count;
        EXPECT_EQ(onCaller, 6U) << count << ": its own range and the 5 of the helpers that did not start";
    }
}

TEST(ForEachRange, CompletesUnderAProcessLimitThatAllowsNoThread) {
    // A forked child that drops to an unprivileged user and may not have
    // another process or thread: every helper fails to start for real.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to drop to another user id in the child";
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit one{1, 1};
        // The group has to go first, since a process that has given up root may no longer change
        // it. The limit does not bind root, which is why the user is changed at all.
        if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &one) != 0) {
            _exit(10);
        }
        try {
            // The probe shows that the limit really holds; otherwise the check below could pass
            // with helpers that had started normally.
            std::thread probe([] {});
            probe.join();
            _exit(11);  // the limit did not hold
        } catch (const std::system_error&) {}
        const Coverage coverage = cover(5000, 1, 8);
        // The child leaves by _exit, so it neither runs the remaining tests nor flushes output
        // buffered by the parent. The 8 counts ranges and not different threads, as doers gets one
        // entry for each range.
        _exit(eachIndexOnce(coverage) && coverage.doers.size() == 8 ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only after a normal exit; a child killed by a signal, as
    // after an uncaught exception, stops the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not drop privileges, 11: a thread started, 12: indices missed";
}

TEST(OnWorkers, RunsEachWorkerOnceAndTheCallerAsWorkerZero) {
    for (const unsigned threads : {1U, 2U, 5U, 16U}) {
        std::vector<int> runs(threads, 0);
        // A default id matches no running thread, so the comparison below also fails if worker 0
        // never ran.
        std::thread::id zero;
        std::mutex lock;
        linalg::onWorkers(threads, [&](unsigned worker) {
            // The lock guards both the counts and the id, as several workers may be in here at
            // once.
            const std::lock_guard<std::mutex> hold(lock);
            ++runs[worker];
            if (worker == 0) {
                zero = std::this_thread::get_id();
            }
        });
        EXPECT_EQ(runs, std::vector<int>(threads, 1)) << threads << " workers";
        EXPECT_EQ(zero, std::this_thread::get_id()) << "worker 0 is the calling thread";
    }
}

TEST(OnWorkers, TasksTakenFromACounterAreAllDoneWhenHelpersCannotStart) {
    // No helper starts: the calling thread takes every task.
    struct Refusing {
        std::thread operator()(std::function<void()>) const {
            throw std::system_error(EAGAIN, std::generic_category(), "no thread");
        }
    };
    std::atomic<int> next{0};
    std::vector<int> done(500, 0);
    std::vector<unsigned> doers;
    linalg::onWorkers(
        8,
        [&](unsigned worker) {
            // fetch_add returns the value before the addition, so each task number is handed out
            // once; a worker stops at the first number that is 500 or more.
            for (int task = next.fetch_add(1); task < 500; task = next.fetch_add(1)) {
                ++done[static_cast<std::size_t>(task)];
            }
            // No lock is needed only because every helper fails to start, which leaves the calling
            // thread alone in here.
            doers.push_back(worker);
        },
        Refusing());
    EXPECT_EQ(done, std::vector<int>(500, 1));
    // The single entry shows that the caller ran the body once, as worker 0, and did not repeat it
    // for the 7 missing helpers.
    EXPECT_EQ(doers, std::vector<unsigned>{0});
}

}  // namespace
