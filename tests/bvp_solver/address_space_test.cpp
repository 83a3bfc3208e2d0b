// How bvp_solver budgets its address space under a limit.
#include "address_space.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t GiB = 1ULL << 30;

TEST(BlasThreadBudget, FitsTheThreadsThatRoomIsLeftFor) {
    const std::uint64_t solve = 3 * GiB;
    // The point at which nothing is left for BLAS threads; the limits below are set around it.
    const std::uint64_t taken = solve + bvp::programBytes;
    // The limit is smaller than the solve alone, so an unsigned subtraction without a check would
    // wrap to a huge room and give 15 threads.
    EXPECT_EQ(bvp::blasThreadsWithin(GiB / 2, solve, 15), 1U) << "no room: still one thread";
    EXPECT_EQ(bvp::blasThreadsWithin(taken, solve, 15), 1U);
    EXPECT_EQ(bvp::blasThreadsWithin(taken + 3 * bvp::bytesPerBlasThread, solve, 15), 3U);
    // One byte short of three shares: the division must round down.
    EXPECT_EQ(bvp::blasThreadsWithin(taken + 3 * bvp::bytesPerBlasThread - 1, solve, 15), 2U);
    EXPECT_EQ(bvp::blasThreadsWithin(64 * GiB, solve, 15), 15U) << "never more than the cores";
    EXPECT_EQ(bvp::blasThreadsWithin(64 * GiB, solve, 0), 1U) << "unknown core count";
}

TEST(AddressSpace, MeasuresWhatIsMappedAndComparesWithTheLimit) {
    const std::uint64_t inUse = bvp::addressSpaceInUse();
    EXPECT_GT(inUse, 1ULL << 20);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    // Under a finite limit the comparison is not tested, since the answer would depend on the
    // environment.
    if (limit.rlim_cur == RLIM_INFINITY) {
        EXPECT_FALSE(bvp::addressSpaceTooSmall(1ULL << 62, 0)) << "no limit, nothing is too large";
    }
}

}  // namespace
