// Zeroing by giving pages back: every entry zero afterwards, nothing outside
// touched, and the whole pages no longer resident.
#include "linalg/dense_storage.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr unsigned char dirt = 0x5A;

// A dirty block of `doubles` doubles from malloc, as Eigen's large matrices
// get theirs.
struct DirtyBlock {
    std::size_t doubles;
    std::unique_ptr<double, decltype(&std::free)> memory;
    explicit DirtyBlock(std::size_t count)
        : doubles(count), memory(static_cast<double*>(std::malloc(count * sizeof(double))), &std::free) {
        std::memset(memory.get(), dirt, count * sizeof(double));
    }
    double* data() const { return memory.get(); }
};

bool allBytes(const double* from, std::size_t count, unsigned char value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(from);
    for (std::size_t i = 0; i < count * sizeof(double); ++i) {
        if (bytes[i] != value) {
            return false;
        }
    }
    return true;
}

// How many of the whole pages inside [data, data + count) are resident.
std::size_t residentWholePages(double* data, std::size_t count) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data + count)) / page * page;
    if (end <= begin) {
        return 0;
    }
    std::vector<unsigned char> resident((end - begin) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) {
        return resident.size();
    }
    std::size_t count_resident = 0;
    for (const unsigned char r : resident) {
        count_resident += r & 1U;
    }
    return count_resident;
}

TEST(ZeroFill, ZeroesLargeBlocksAtAnyStartAndLengthAndTouchesNothingOutside) {
    const std::size_t megabyte = linalg::zeroFillByPagesFrom / sizeof(double);
    const struct {
        std::size_t start;   // in doubles from the block's beginning
        std::size_t length;  // in doubles
    } cases[] = {
        {1, megabyte},       {3, megabyte + 1}, {511, 3 * megabyte + 77},
        {512, 2 * megabyte}, {1000, 300001},    {7, 4 * megabyte - 5},
    };
    for (const auto& tc : cases) {
        const DirtyBlock block(tc.start + tc.length + 600);
        double* const target = block.data() + tc.start;
        EXPECT_TRUE(linalg::zeroFill(target, tc.length)) << "the page route";
        // Asked before anything reads them: a read maps the shared zero page.
        EXPECT_EQ(residentWholePages(target, tc.length), 0U) << "the zeros take no memory";
        EXPECT_TRUE(allBytes(target, tc.length, 0)) << "start " << tc.start << ", length " << tc.length;
        EXPECT_TRUE(allBytes(block.data(), tc.start, dirt)) << "before, start " << tc.start;
        EXPECT_TRUE(allBytes(target + tc.length, 600, dirt)) << "after, length " << tc.length;

        target[tc.length / 2] = 4.5;  // the pages are ordinary memory again
        EXPECT_EQ(target[tc.length / 2], 4.5);
        EXPECT_EQ(target[tc.length / 2 + 1], 0.0);
    }
}

TEST(ZeroFill, WritesTheZerosOfASmallBlock) {
    for (const std::size_t length :
         {std::size_t{1}, std::size_t{100}, linalg::zeroFillByPagesFrom / sizeof(double) - 1}) {
        const DirtyBlock block(length + 2);
        EXPECT_FALSE(linalg::zeroFill(block.data() + 1, length));
        EXPECT_TRUE(allBytes(block.data() + 1, length, 0)) << length;
        EXPECT_TRUE(allBytes(block.data(), 1, dirt)) << length;
        EXPECT_TRUE(allBytes(block.data() + 1 + length, 1, dirt)) << length;
    }
    EXPECT_FALSE(linalg::zeroFill(nullptr, 0)) << "an empty block may have no storage";
}

TEST(ZeroFill, ZeroesAWholeMatrix) {
    for (const Eigen::Index n : {3, 400}) {
        Eigen::MatrixXd M = Eigen::MatrixXd::Constant(n, n, -2.0);
        linalg::zeroFill(M);
        EXPECT_EQ(M.cwiseAbs().maxCoeff(), 0.0) << n;
    }
}

TEST(TouchBand, MakesTheBandsPagesResidentAndNoOthers) {
    const Eigen::Index n = 700;  // 3.9 MB, columns of 5600 bytes
    Eigen::MatrixXd M(n, n);
    ASSERT_TRUE(linalg::zeroFill(M));
    linalg::touchBand(M, 2);
    // The distinct pages that hold band entries (the partial pages at the
    // two ends of the block, which mincore is not asked about, aside).
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::vector<std::uintptr_t> bandPages;
    for (Eigen::Index j = 0; j < n; ++j) {
        for (Eigen::Index i = std::max<Eigen::Index>(j - 1, 0); i < std::min<Eigen::Index>(j + 2, n); ++i) {
            const auto at = reinterpret_cast<std::uintptr_t>(&M(i, j)) / page;
            if (bandPages.empty() || bandPages.back() != at) {
                bandPages.push_back(at);
            }
        }
    }
    const std::size_t resident = residentWholePages(M.data(), static_cast<std::size_t>(M.size()));
    EXPECT_LE(resident, bandPages.size()) << "no page without a band entry";
    EXPECT_GE(resident + 2, bandPages.size()) << "every page with one";
    EXPECT_EQ(M.cwiseAbs().maxCoeff(), 0.0) << "and everything still zero";
}

}  // namespace
