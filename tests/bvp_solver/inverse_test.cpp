// The full inverse by both routes, checked by identity (M X = I, X M = I)
// and against Eigen's own dense PartialPivLU, on matrices chosen to pivot.
#include "inverse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Eigen::Index;
using Eigen::MatrixXd;

MatrixXd tridiagonal(const Eigen::VectorXd& below, const Eigen::VectorXd& diagonal, const Eigen::VectorXd& above) {
    const Index n = diagonal.size();
    MatrixXd M = MatrixXd::Zero(n, n);
    M.diagonal() = diagonal;
    M.diagonal(-1) = below;
    M.diagonal(1) = above;
    return M;
}

// The central-difference matrix of y'' + c y = 0 on [0, 1] with N intervals:
// 2 - c h^2 on the diagonal, -1 beside it.  With c = 200 its diagonal is
// below 2 in magnitude and the elimination's pivots change sign near each
// sign change of sin(sqrt(c) x), where rows are interchanged.
MatrixXd centralDifferences(double c, Index intervals) {
    const Index n = intervals - 1;
    const double h = 1.0 / static_cast<double>(intervals);
    return tridiagonal(Eigen::VectorXd::Constant(n - 1, -1.0), Eigen::VectorXd::Constant(n, 2.0 - (c * h) * h),
                       Eigen::VectorXd::Constant(n - 1, -1.0));
}

MatrixXd randomTridiagonal(Index n) {
    return tridiagonal(Eigen::VectorXd::Random(std::max<Index>(n - 1, 0)), Eigen::VectorXd::Random(n),
                       Eigen::VectorXd::Random(std::max<Index>(n - 1, 0)));
}

// Zeros on the whole diagonal: every step must interchange.  Non-singular
// for an even size.
MatrixXd zeroDiagonal(Index n) {
    return tridiagonal(Eigen::VectorXd::Constant(n - 1, 1.0), Eigen::VectorXd::Zero(n),
                       Eigen::VectorXd::Constant(n - 1, 2.0));
}

// A tie at every step: |diagonal| = |below| = 1 and, with nothing above
// the diagonal, elimination leaves the next diagonal entry at 1.  Keeping
// the upper row is the dense decomposition's choice.
MatrixXd tiedPivots(Index n) {
    return tridiagonal(Eigen::VectorXd::Constant(n - 1, -1.0), Eigen::VectorXd::Constant(n, 1.0),
                       Eigen::VectorXd::Zero(n - 1));
}

struct NamedMatrix {
    std::string name;
    MatrixXd M;
};

std::vector<NamedMatrix> tridiagonalCases() {
    std::srand(20261221);
    return {
        {"1 x 1", MatrixXd::Constant(1, 1, -4.0)},
        {"2 x 2 that must interchange", tridiagonal(Eigen::VectorXd::Constant(1, 3.0), Eigen::Vector2d(1.0, 2.0),
                                                    Eigen::VectorXd::Constant(1, 5.0))},
        {"the program's matrix, N = 1000", centralDifferences(200.0, 1000)},
        {"the program's matrix, N = 64", centralDifferences(200.0, 64)},
        {"c = 0, N = 300 (no interchange)", centralDifferences(0.0, 300)},
        {"random 3 x 3", randomTridiagonal(3)},
        {"random 257 x 257", randomTridiagonal(257)},
        {"zero diagonal 2 x 2", zeroDiagonal(2)},
        {"zero diagonal 50 x 50", zeroDiagonal(50)},
        {"tied pivots 40 x 40", tiedPivots(40)},
    };
}

double largest(const MatrixXd& M) { return M.cwiseAbs().maxCoeff(); }

// The row permutation of P M = L U as the dense decomposition reports it:
// index i holds the row of P M that row i of M goes to.
Eigen::VectorXi permutationOf(const bvp::TridiagonalLU& lu) {
    const Index n = lu.size();
    Eigen::VectorXi rowAt = Eigen::VectorXi::LinSpaced(n, 0, static_cast<int>(n - 1));  // P M row i = M row rowAt(i)
    for (Index i = 0; i + 1 < n; ++i) {
        if (lu.interchanged[static_cast<std::size_t>(i)]) {
            std::swap(rowAt(i), rowAt(i + 1));
        }
    }
    Eigen::VectorXi destination(n);
    for (Index i = 0; i < n; ++i) {
        destination(rowAt(i)) = static_cast<int>(i);
    }
    return destination;
}

TEST(TridiagonalLU, TakesTheSamePivotsAsTheDenseDecomposition) {
    for (const auto& [name, M] : tridiagonalCases()) {
        const bvp::TridiagonalLU lu(M);
        const Eigen::PartialPivLU<MatrixXd> dense(M);
        EXPECT_EQ(permutationOf(lu), dense.permutationP().indices()) << name;
        // The same U: its three diagonals, and nothing further out.  (L is
        // stored differently: the dense form moves earlier multipliers with
        // each later interchange.)
        const MatrixXd& factors = dense.matrixLU();
        const double scale = largest(M);
        EXPECT_LE((lu.pivots - factors.diagonal()).cwiseAbs().maxCoeff(), 1e-12 * scale) << name;
        if (M.rows() > 1) {
            EXPECT_LE((lu.upper - factors.diagonal(1)).cwiseAbs().maxCoeff(), 1e-12 * scale) << name;
        }
        if (M.rows() > 2) {
            EXPECT_LE((lu.upper2 - factors.diagonal(2)).cwiseAbs().maxCoeff(), 1e-12 * scale) << name;
            for (Index j = 3; j < M.cols(); ++j) {
                EXPECT_EQ(factors.col(j).head(j - 2).cwiseAbs().maxCoeff(), 0.0) << name << ", column " << j;
            }
        }
    }
}

TEST(TridiagonalLU, InterchangesOnlyForAStrictlyLargerSubdiagonal) {
    const bvp::TridiagonalLU tied(tiedPivots(6));
    EXPECT_EQ(tied.interchanged, std::vector<bool>(5, false)) << "a tie keeps the upper row";
    const bvp::TridiagonalLU zero(zeroDiagonal(6));
    EXPECT_TRUE(zero.interchanged[0]) << "a zero diagonal entry below a non-zero one is interchanged";
    const bvp::TridiagonalLU none(centralDifferences(0.0, 10));
    EXPECT_EQ(none.interchanged, std::vector<bool>(8, false)) << "diagonally dominant";
}

TEST(StructuredInverse, ReconstructsTheIdentityAndMatchesTheDenseInverse) {
    for (const auto& [name, M] : tridiagonalCases()) {
        ASSERT_TRUE(bvp::isTridiagonal(M)) << name;
        const MatrixXd X = bvp::inverseOf(M);
        const MatrixXd I = MatrixXd::Identity(M.rows(), M.cols());
        const double condition = largest(M) * largest(X);
        EXPECT_LE(largest(M * X - I), 1e-13 * condition * static_cast<double>(M.rows())) << name;
        EXPECT_LE(largest(X * M - I), 1e-13 * condition * static_cast<double>(M.rows())) << name;
        const MatrixXd dense = Eigen::PartialPivLU<MatrixXd>(M).inverse();
        EXPECT_LE(largest(X - dense), 1e-12 * largest(dense) * static_cast<double>(M.rows())) << name;
    }
}

TEST(StructuredInverse, ColumnsSolvedTogetherEqualColumnsSolvedAlone) {
    const MatrixXd M = centralDifferences(200.0, 130);
    const bvp::TridiagonalLU lu(M);
    const Index n = lu.size();
    const MatrixXd X = bvp::inverseOf(M);
    Eigen::VectorXd alone(n);
    for (Index j = 0; j < n; ++j) {
        lu.solveIdentityColumn(j, alone.data());
        ASSERT_EQ(X.col(j), alone) << "column " << j;
    }
}

TEST(StructuredInverse, RecognisesOnlyABandOfThreeDiagonals) {
    const Index n = 6;
    const MatrixXd band = centralDifferences(5.0, n + 1);
    EXPECT_TRUE(bvp::isTridiagonal(band));
    EXPECT_TRUE(bvp::isTridiagonal(MatrixXd::Zero(n, n)));
    EXPECT_TRUE(bvp::isTridiagonal(MatrixXd::Random(2, 2))) << "a 2 x 2 matrix is all band";
    for (const auto& [row, column] : std::vector<std::pair<Index, Index>>{{0, 2}, {2, 0}, {n - 1, 0}, {0, n - 1}, {5, 3}}) {
        MatrixXd M = band;
        M(row, column) = 1e-300;
        EXPECT_FALSE(bvp::isTridiagonal(M)) << "entry (" << row << ", " << column << ")";
    }
}

TEST(DenseInverse, OneEntryOutsideTheBandStillGivesTheInverse) {
    for (const Index n : {3, 10, 200}) {
        MatrixXd M = centralDifferences(200.0, n + 1);
        M(n - 1, 0) = 0.5;
        ASSERT_FALSE(bvp::isTridiagonal(M));
        const MatrixXd X = bvp::inverseOf(M);
        const MatrixXd I = MatrixXd::Identity(n, n);
        const double condition = largest(M) * largest(X);
        EXPECT_LE(largest(M * X - I), 1e-13 * condition * static_cast<double>(n)) << "n = " << n;
        EXPECT_LE(largest(X - Eigen::PartialPivLU<MatrixXd>(M).inverse()), 1e-12 * largest(X) * static_cast<double>(n))
            << "n = " << n;
    }
}

TEST(DenseInverse, ReconstructsTheIdentity) {
    std::srand(20261221);
    for (const Index n : {3, 5, 64, 129, 300}) {
        const MatrixXd M = MatrixXd::Random(n, n) + MatrixXd::Identity(n, n);
        const MatrixXd X = bvp::inverseOf(M);
        const MatrixXd I = MatrixXd::Identity(n, n);
        EXPECT_LT(largest(M * X - I), 1e-10) << "n = " << n;
        EXPECT_LT(largest(X * M - I), 1e-10) << "n = " << n;
    }
}

TEST(DenseInverse, PivotsPastZeroLeadingEntries) {
    // The reversal permutation has zeros wherever elimination without row
    // interchanges would divide; its inverse is itself.  At n = 2 it is
    // tridiagonal, from n = 3 on it is not.
    for (const Index n : {2, 3, 8, 100}) {
        const MatrixXd reversal = MatrixXd::Identity(n, n).rowwise().reverse();
        EXPECT_EQ(bvp::inverseOf(reversal), reversal) << "n = " << n;
    }
}

TEST(Inverse, RefusesASingularMatrixByEitherRoute) {
    MatrixXd dense(3, 3);
    dense << 1, 2, 3, 2, 4, 6, 0, 1, 1;  // second row twice the first
    MatrixXd band = centralDifferences(0.0, 6);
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
            (void)bvp::inverseOf(tc.M);
            ADD_FAILURE() << "no error for " << tc.name;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("singular"), std::string::npos) << error.what();
        }
    }
}

TEST(Inverse, ProductSharedOverThreadsEqualsEigensProduct) {
    std::srand(7);
    for (const Index n : {1, 255, 256, 1031}) {
        const MatrixXd X = MatrixXd::Random(n, n);
        const Eigen::VectorXd v = Eigen::VectorXd::Random(n);
        const Eigen::VectorXd expected = X * v;
        EXPECT_LE((bvp::times(X, v) - expected).cwiseAbs().maxCoeff(), 1e-12 * static_cast<double>(n)) << "n = " << n;
    }
}

}  // namespace
