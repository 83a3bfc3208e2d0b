// The full inverse by both routes, checked by identity (M X = I, X M = I)
// and against Eigen's own dense PartialPivLU inverse.
#include "linalg/inverse.hpp"

#include "linalg/band.hpp"
#include "linalg/product.hpp"
#include "linalg/tridiagonal_lu.hpp"
#include "matrices.hpp"

#include <gtest/gtest.h>

#include <Eigen/LU>  // the dense inverse the routes are compared with

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using namespace test_matrices;

// Both products are checked because each bounds a different error: M * X tests the columns of X as
// solutions, X * M tests its rows.
TEST(Inverse, OfATridiagonalMatrixReconstructsTheIdentityAndMatchesTheDenseInverse) {
    for (const auto& [name, M] : tridiagonalCases()) {
        // Guards the case list: a matrix outside the band would let the checks below pass without
        // exercising the tridiagonal route.
        ASSERT_TRUE(linalg::isTridiagonal(M, 2)) << name;
        const MatrixXd X = linalg::inverseOf(M, 2);
        const MatrixXd I = MatrixXd::Identity(M.rows(), M.cols());
        // Product of the largest entries, a cheap gauge of conditioning that lets the limits grow
        // with the matrix's difficulty. For the 1 x 1 case, 4 * 0.25 = 1 and the limit is 1e-13.
        const double condition = largest(M) * largest(X);
        EXPECT_LE(largest(M * X - I), 1e-13 * condition * static_cast<double>(M.rows())) << name;
        EXPECT_LE(largest(X * M - I), 1e-13 * condition * static_cast<double>(M.rows())) << name;
        const MatrixXd dense = Eigen::PartialPivLU<MatrixXd>(M).inverse();
        EXPECT_LE(largest(X - dense), 1e-12 * largest(dense) * static_cast<double>(M.rows())) << name;
    }
}

TEST(Inverse, OfATridiagonalMatrixIsTheColumnSweepsWhateverTheThreads) {
    // Columns shared over the threads are solved exactly as one at a time.
    const MatrixXd M = centralDifferences(200.0, 130);
    const linalg::TridiagonalLU lu(M);
    const MatrixXd X = linalg::inverseOf(M, 2);
    // One buffer serves every column, so the sweep has to write all its entries; a value left from
    // column j - 1 would break the exact comparison.
    Eigen::VectorXd alone(lu.size());
    for (Index j = 0; j < lu.size(); ++j) {
        lu.solveIdentityColumn(j, alone.data());
        ASSERT_EQ(X.col(j), alone) << "column " << j;
    }
}

TEST(Inverse, WithOneEntryOutsideTheBandTakesTheDenseRoute) {
    for (const Index n : {3, 10, 200}) {
        MatrixXd M = centralDifferences(200.0, n + 1);
        // n + 1 intervals give order n, so this is the bottom left corner. At n = 3 it lies two
        // below the diagonal, the nearest place outside the band; a smaller order has no such
        // place.
        M(n - 1, 0) = 0.5;
        ASSERT_FALSE(linalg::isTridiagonal(M, 2));
        const MatrixXd X = linalg::inverseOf(M, 2);
        const MatrixXd I = MatrixXd::Identity(n, n);
        const double condition = largest(M) * largest(X);
        EXPECT_LE(largest(M * X - I), 1e-13 * condition * static_cast<double>(n)) << "n = " << n;
        EXPECT_LE(largest(X - Eigen::PartialPivLU<MatrixXd>(M).inverse()), 1e-12 * largest(X) * static_cast<double>(n))
            << "n = " << n;
    }
}

TEST(Inverse, OfADenseMatrixReconstructsTheIdentity) {
    // Sizes around the dense inverse's block width of 64.
    std::srand(20261221);
    for (const Index n : {3, 5, 63, 64, 65, 129, 300}) {
        // The matrices are drawn in turn from one seed, so changing the list of sizes changes the
        // later ones too, and the limits of 1e-10 below are not scaled by conditioning.
        const MatrixXd M = MatrixXd::Random(n, n) + MatrixXd::Identity(n, n);
        const MatrixXd X = linalg::inverseOf(M, 2);
        const MatrixXd I = MatrixXd::Identity(n, n);
        EXPECT_LT(largest(M * X - I), 1e-10) << "n = " << n;
        EXPECT_LT(largest(X * M - I), 1e-10) << "n = " << n;
    }
}

TEST(Inverse, PivotsPastZeroLeadingEntries) {
    // The reversal permutation has zeros wherever elimination without row
    // interchanges would divide; its inverse is itself.  At n = 2 it is
    // tridiagonal, from n = 3 on it is not.
    for (const Index n : {2, 3, 8, 100}) {
        const MatrixXd reversal = MatrixXd::Identity(n, n).rowwise().reverse();
        // Exact equality is fair here: the entries are 0 and 1 and the pivots are 1, so nothing
        // rounds.
        EXPECT_EQ(linalg::inverseOf(reversal, 2), reversal) << "n = " << n;
    }
}

// Each case reaches a pivot of exactly zero. In the dense one, row (2, 4, 6) is the pivot and the
// factor 0.5 turns (1, 2, 3) into zeros; in the last, 1 - (-1)(-1) = 0.
TEST(Inverse, RefusesASingularMatrixByEitherRoute) {
    MatrixXd dense(3, 3);
    dense << 1, 2, 3, 2, 4, 6, 0, 1, 1;  // second row twice the first
    MatrixXd band = centralDifferences(0.0, 6);
    // Order 5. The zero row is interchanged downwards at steps 2 and 3, so the zero pivot appears
    // only in the last place.
    band.row(2).setZero();
    const struct {
        const char* name;
        MatrixXd M;
    } cases[] = {
        {"dense, dependent rows", dense},
        {"tridiagonal, a zero row", band},
        {"tridiagonal, all zero", MatrixXd::Zero(4, 4)},
        {"tridiagonal, d^2 = 1", tridiagonal(Eigen::VectorXd::Constant(1, -1.0), Eigen::Vector2d(1.0, 1.0),
                                             Eigen::VectorXd::Constant(1, -1.0))},
    };
    for (const auto& tc : cases) {
        try {
            (void)linalg::inverseOf(tc.M, 2);
            ADD_FAILURE() << "no error for " << tc.name;
        } catch (const std::runtime_error& error) {
            // Only the word is required, so the two routes may phrase the rest differently.
            EXPECT_NE(std::string(error.what()).find("singular"), std::string::npos) << error.what();
        }
    }
}

// Each case breaks one condition alone: the 2 x 3 matrix gets a vector that fits its columns, so
// only its shape is at fault. Messages are compared whole.
TEST(Inverse, RefusesANonSquareMatrixOrAVectorOfAnotherSize) {
    const struct {
        MatrixXd M;
        Index entries;
        const char* message;
    } cases[] = {
        {MatrixXd::Zero(2, 3), 3, "inverseAndProduct: the matrix is 2 x 3, and only a square matrix has an inverse"},
        {MatrixXd::Identity(3, 3), 2, "inverseAndProduct: the matrix is 3 x 3 but the vector has 2 entries"},
    };
    for (const auto& tc : cases) {
        try {
            (void)linalg::inverseAndProduct(tc.M, VectorXd::Ones(tc.entries), 2);
            ADD_FAILURE() << tc.message;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), tc.message);
        }
    }
    // Four entries match the rows but not the three columns, so a check against the wrong
    // dimension would let this through.
    try {
        (void)linalg::times(MatrixXd::Zero(4, 3), VectorXd::Ones(4), 2);
        ADD_FAILURE() << "a 4 x 3 matrix times 4 entries";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "times: the matrix is 4 x 3 but the vector has 4 entries");
    }
}

}  // namespace
