// How bvp_solver budgets its address space and its BLAS threads.
#include "machine_resources.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t GiB = 1ULL << 30;

TEST(BlasThreadBudget, FitsTheThreadsThatRoomIsLeftFor) {
    const std::uint64_t solve = 3 * GiB;
    const std::uint64_t taken = solve + bvp::programBytes + bvp::solveReserveBytes(15);
    EXPECT_EQ(bvp::blasThreadsWithin(GiB / 2, solve, 15), 1U) << "no room: still one thread";
    EXPECT_EQ(bvp::blasThreadsWithin(taken, solve, 15), 1U);
    EXPECT_EQ(bvp::blasThreadsWithin(taken + 3 * bvp::bytesPerBlasThread, solve, 15), 3U);
    EXPECT_EQ(bvp::blasThreadsWithin(taken + 3 * bvp::bytesPerBlasThread - 1, solve, 15), 2U);
    EXPECT_EQ(bvp::blasThreadsWithin(64 * GiB, solve, 15), 15U) << "never more than the cores";
    EXPECT_EQ(bvp::blasThreadsWithin(64 * GiB, solve, 0), 1U) << "unknown core count";
}

TEST(BlasThreads, FollowOpenBlasNumThreadsAndTheLimit) {
    const struct {
        const char* omp;
        const char* openblas;
        bool limited;
        unsigned fit;
        unsigned set;
    } cases[] = {
        {nullptr, nullptr, false, 0, 0},  // all cores, nothing to change
        {"3", nullptr, false, 0, 0},      // the user's OMP_NUM_THREADS stands
        {nullptr, "4", false, 0, 4},      // OPENBLAS_NUM_THREADS becomes OMP_NUM_THREADS
        {"2", "4", false, 0, 4},          // and wins over OMP_NUM_THREADS
        {"4", "4", false, 0, 0},          // already so
        {nullptr, "0", false, 0, 0},      // not a count: ignored
        {nullptr, nullptr, true, 5, 5},   // the limit decides
        {nullptr, "8", true, 5, 5},       // at most what fits
        {nullptr, "2", true, 5, 2},
        {"9", nullptr, true, 5, 0},       // the user's explicit choice stands
        {"5", nullptr, true, 5, 0},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(bvp::ompThreadsToSet(tc.omp, tc.openblas, tc.limited, tc.fit), tc.set)
            << "OMP " << (tc.omp ? tc.omp : "-") << ", OPENBLAS " << (tc.openblas ? tc.openblas : "-")
            << (tc.limited ? ", limited" : "");
    }
}

TEST(AddressSpace, MeasuresWhatIsMappedAndComparesWithTheLimit) {
    const std::uint64_t inUse = bvp::addressSpaceInUse();
    EXPECT_GT(inUse, 1ULL << 20);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    if (limit.rlim_cur == RLIM_INFINITY) {
        EXPECT_FALSE(bvp::addressSpaceTooSmall(1ULL << 62, 15)) << "no limit, nothing is too large";
    }
}

}  // namespace
