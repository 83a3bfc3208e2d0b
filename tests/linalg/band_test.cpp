// The band check: exactly the matrices whose entries off the three central
// diagonals are all zero.
#include "linalg/band.hpp"

#include "matrices.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using test_matrices::centralDifferences;

TEST(Band, RecognisesOnlyABandOfThreeDiagonals) {
    const Index n = 6;
    // The function takes a count of intervals and returns an order one less, so 7 intervals give
    // the 6 x 6 matrix that the index pairs below rely on.
    const MatrixXd band = centralDifferences(5.0, n + 1);
    EXPECT_TRUE(linalg::isTridiagonal(band, 2));
    EXPECT_TRUE(linalg::isTridiagonal(MatrixXd::Zero(n, n), 2));
    EXPECT_TRUE(linalg::isTridiagonal(MatrixXd::Random(2, 2), 2)) << "a 2 x 2 matrix is all band";
    EXPECT_TRUE(linalg::isTridiagonal(MatrixXd(0, 0), 2));
    EXPECT_FALSE(linalg::isTridiagonal(MatrixXd::Zero(3, 4), 2)) << "not square";
    for (const auto& [row, column] :
         std::vector<std::pair<Index, Index>>{{0, 2}, {2, 0}, {n - 1, 0}, {0, n - 1}, {5, 3}}) {
        MatrixXd M = band;
        // Tiny but not zero: a check with a tolerance, or one that sums squares (1e-600 underflows
        // to 0), would miss it.
        M(row, column) = 1e-300;
        EXPECT_FALSE(linalg::isTridiagonal(M, 2)) << "entry (" << row << ", " << column << ")";
    }
}

TEST(Band, SeesOneEntryOffTheBandAnywhereInALargeMatrix) {
    // Large enough to be shared over the threads: each thread's columns.
    const Index n = 1500;
    MatrixXd M = centralDifferences(200.0, n + 1);
    ASSERT_TRUE(linalg::isTridiagonal(M, 2));
    for (const Index column : {Index{0}, Index{2}, n / 3, n / 2 + 1, n - 1}) {
        // From column 2 on, row 0 is at least two above the diagonal; column 0 takes the last row,
        // 1499, instead.
        const Index row = column >= 2 ? 0 : n - 1;
        M(row, column) = -0.5;
        EXPECT_FALSE(linalg::isTridiagonal(M, 2)) << "column " << column;
        M(row, column) = 0.0;
    }
    // The loop put its zeros back, so this is the only entry off the band. A comparison such as
    // abs(x) > 0 is false for a NaN and would let it through.
    M(n - 1, n - 3) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(linalg::isTridiagonal(M, 2)) << "a NaN is not zero";
}

}  // namespace
