// The page map and the structure check that reads only written pages,
// against a plain read of every entry.
#include "linalg/band.hpp"
#include "linalg/dense_storage.hpp"
#include "linalg/page_map.hpp"

#include "matrices.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using Eigen::Index;
using Eigen::MatrixXd;

// The oracle: every entry off the three central diagonals, one by one.
bool plainlyTridiagonal(const MatrixXd& M) {
    for (Index j = 0; j < M.cols(); ++j) {
        for (Index i = 0; i < M.rows(); ++i) {
            // Column 3, for example, skips rows 2, 3 and 4 and tests the rest. Comparing with !=
            // lets a negative zero pass as zero and makes a NaN count as non-zero.
            if ((i > j + 1 || j > i + 1) && M(i, j) != 0.0) {
                return false;
            }
        }
    }
    return true;
}

std::uintptr_t pageOf(const void* address) {
    // The integer division drops the offset within the page: with pages of 4096 bytes, address
    // 12305 gives 3 * 4096 = 12288.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return reinterpret_cast<std::uintptr_t>(address) / page * page;
}

TEST(PageMap, ListsExactlyThePagesThatWereWrittenOrRead) {
    if (access("/proc/self/pagemap", R_OK) != 0) {
        GTEST_SKIP() << "no pagemap here: the structure check reads every entry instead";
    }
    // A block of fresh private anonymous memory, as malloc gives it.
    constexpr std::size_t bytes = std::size_t{8} << 20;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* const block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    // With huge pages, one write could make a whole run of neighbouring pages present, and the
    // exact lists expected below would no longer hold.
    madvise(block, bytes, MADV_NOHUGEPAGE);
    auto* const at = static_cast<char*>(block);

    auto fresh = linalg::pagesThatMayHoldData(block, bytes);
    // An empty list and no answer are different results: the optional must hold a value, and the
    // list inside it must be empty.
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->pages.empty()) << "nothing written yet";

    at[3 * page + 17] = 1;                // written
    // The volatile target keeps the compiler from dropping a read whose value is not used; without
    // the read, page 100 would not be mapped.
    volatile char seen = at[100 * page];  // only read: maps the zero page
    (void)seen;
    at[700 * page] = 2;
    // For private anonymous memory this discards the page, and a later read would find zeros, so
    // page 700 must be missing from the list.
    madvise(at + 700 * page, page, MADV_DONTNEED);  // written, then given back
    const auto after = linalg::pagesThatMayHoldData(block, bytes);
    ASSERT_TRUE(after);
    // Comparing whole vectors also fixes the order, ascending by address, and rules out
    // duplicates.
    EXPECT_EQ(after->pages, (std::vector<std::uintptr_t>{pageOf(at + 3 * page), pageOf(at + 100 * page)}));

    // Bytes 100 to 149 of page 3 are asked for, yet the answer is the start of the page, which
    // lies before the start of the block.
    const auto part = linalg::pagesThatMayHoldData(at + 3 * page + 100, 50);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->pages, std::vector<std::uintptr_t>{pageOf(at + 3 * page)}) << "a block inside one page";
    munmap(block, bytes);
}

TEST(PageMap, DoesNotAnswerForMemoryThatIsNotPrivateAndAnonymous) {
    constexpr std::size_t bytes = std::size_t{1} << 20;
    void* const shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    EXPECT_FALSE(linalg::pagesThatMayHoldData(shared, bytes)) << "shared memory";
    munmap(shared, bytes);

    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The new file is empty; it needs this length so that the mapping below is backed by the file
    // throughout.
    ASSERT_EQ(ftruncate(fileno(file), bytes), 0);
    void* const mapped = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fileno(file), 0);
    ASSERT_NE(mapped, MAP_FAILED);
    // A page of a file that this process has not touched can still hold data, so being absent from
    // the page map does not make it zero.
    EXPECT_FALSE(linalg::pagesThatMayHoldData(mapped, bytes)) << "a file's pages, even when private";
    munmap(mapped, bytes);
    std::fclose(file);

    EXPECT_FALSE(linalg::pagesThatMayHoldData(nullptr, 0)) << "nothing to tell";
}

// A matrix as Jacobi::resize and Init leave it: zeros given back, the band
// written (n of 600 is 2.9 MB, enough for the page route).
MatrixXd assembled(Index n) {
    MatrixXd M(n, n);
    // The constructor leaves the entries uninitialised, so the zeros have to come before the band
    // is written.
    linalg::zeroFill(M);
    linalg::touchBand(M, 2);
    for (Index j = 0; j < n; ++j) {
        M(j, j) = 2.0;
        if (j > 0) {
            M(j - 1, j) = -1.0;
            M(j, j - 1) = -1.0;
        }
    }
    return M;
}

TEST(Band, ReadingOnlyWrittenPagesAgreesWithAPlainRead) {
    const Index n = 600;
    // With pages of 4096 bytes this is 512, and the last case below becomes row 552 of column 40:
    // exactly one page of doubles beyond the diagonal entry (40, 40), and still inside the 600
    // rows.
    const std::size_t perPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) / sizeof(double);
    const struct {
        const char* name;
        Index row;
        Index column;
    } offBand[] = {
        {"on a page the band wrote", 5, 3},    // beside the band, same page
        {"on a page nothing wrote", 300, 10},  // far from the diagonal
        {"in the last column", 0, n - 1},
        {"in the first column", n - 1, 0},
        {"on the page after a band page", static_cast<Index>(perPage) + 40, 40},
    };
    for (const auto& tc : offBand) {
        // Each case builds its own matrix, so that a page written for one case does not count as
        // written in the next.
        MatrixXd M = assembled(n);
        ASSERT_TRUE(linalg::isTridiagonal(M, 2)) << tc.name;
        // The value is tiny but not zero, so a check that used a tolerance would miss it.
        M(tc.row, tc.column) = 1e-300;
        EXPECT_EQ(linalg::isTridiagonal(M, 2), plainlyTridiagonal(M)) << tc.name;
        EXPECT_FALSE(linalg::isTridiagonal(M, 2)) << tc.name;
        // The sign bit is set here, so the entry must be compared as a double and not as bytes.
        M(tc.row, tc.column) = -0.0;
        EXPECT_TRUE(linalg::isTridiagonal(M, 2)) << tc.name << ": a negative zero is zero";
        M(tc.row, tc.column) = std::numeric_limits<double>::quiet_NaN();
        EXPECT_FALSE(linalg::isTridiagonal(M, 2)) << tc.name << ": a NaN is not";
    }

    MatrixXd fresh(n, n);
    linalg::zeroFill(fresh);
    // This check comes before the plain read, which touches every page and so would leave none of
    // them fresh.
    EXPECT_TRUE(linalg::isTridiagonal(fresh, 2)) << "a matrix that is all fresh";
    EXPECT_EQ(linalg::isTridiagonal(fresh, 2), plainlyTridiagonal(fresh));
    fresh(n / 2, 3) = 4.0;  // the only written page
    EXPECT_FALSE(linalg::isTridiagonal(fresh, 2));
}

TEST(Band, AgreesWithAPlainReadOnRandomPlacements) {
    std::srand(15);
    const Index n = 700;
    MatrixXd M = assembled(n);
    for (int trial = 0; trial < 40; ++trial) {
        const Index i = std::rand() % n;
        const Index j = std::rand() % n;
        const double before = M(i, j);
        // Trials 0, 3, 6 and so on write a zero, which keeps the matrix tridiagonal wherever it
        // lands; the others write 0.5, which breaks it only off the band.
        M(i, j) = trial % 3 == 0 ? 0.0 : 0.5;
        EXPECT_EQ(linalg::isTridiagonal(M, 2), plainlyTridiagonal(M)) << "entry (" << i << ", " << j << ")";
        // All trials share one matrix, so the old value goes back; the page stays written, and
        // later trials run with more pages to read.
        M(i, j) = before;
    }
}

}  // namespace
