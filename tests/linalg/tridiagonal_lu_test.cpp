// The tridiagonal LU against Eigen's dense PartialPivLU (the same pivots and
// the same U), and its column sweeps against the inverse they solve for.
#include "linalg/tridiagonal_lu.hpp"

#include "matrices.hpp"

#include <gtest/gtest.h>

#include <Eigen/LU>  // the dense decomposition the sweeps are compared with

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using namespace test_matrices;

// The row permutation of P M = L U as the dense decomposition reports it:
// index i holds the row of P M that row i of M goes to.
Eigen::VectorXi permutationOf(const linalg::TridiagonalLU& lu) {
    const Index n = lu.size();
    Eigen::VectorXi rowAt = Eigen::VectorXi::LinSpaced(n, 0, static_cast<int>(n - 1));  // P M row i = M row rowAt(i)
    // The interchanges must be replayed from first to last. With ipiv {1, 2, 2}, rowAt goes from 0
    // 1 2 to 1 0 2 and then to 1 2 0; backwards it would end as 2 0 1.
    for (Index i = 0; i < n; ++i) {
        std::swap(rowAt(i), rowAt(lu.ipiv[static_cast<std::size_t>(i)]));
    }
    Eigen::VectorXi destination(n);
    for (Index i = 0; i < n; ++i) {
        // This inverts rowAt: 1 2 0 becomes 2 0 1, so row 0 of M ends up as row 2 of P M.
        destination(rowAt(i)) = static_cast<int>(i);
    }
    return destination;
}

TEST(TridiagonalLU, TakesTheSamePivotsAndUAsTheDenseDecomposition) {
    for (const auto& [name, M] : tridiagonalCases()) {
        const linalg::TridiagonalLU lu(M);
        const Eigen::PartialPivLU<MatrixXd> dense(M);
        EXPECT_EQ(permutationOf(lu), dense.permutationP().indices()) << name;
        // The same U: its three diagonals, and nothing further out.  (L is
        // stored differently: the dense form moves earlier multipliers with
        // each later interchange.)
        const MatrixXd& factors = dense.matrixLU();
        const double scale = largest(M);
        EXPECT_LE((lu.d - factors.diagonal()).cwiseAbs().maxCoeff(), 1e-12 * scale) << name;
        // A matrix of order 1 has no superdiagonal, and maxCoeff may not be called on an empty
        // expression; the test for order 2 below has the same reason.
        if (M.rows() > 1) {
            EXPECT_LE((lu.du - factors.diagonal(1)).cwiseAbs().maxCoeff(), 1e-12 * scale) << name;
        }
        if (M.rows() > 2) {
            EXPECT_LE((lu.du2 - factors.diagonal(2)).cwiseAbs().maxCoeff(), 1e-12 * scale) << name;
            // In column j, rows 0 to j - 3 lie beyond the second superdiagonal: for column 3 that
            // is row 0 alone. They must be exactly zero, because elimination with interchanges of
            // neighbouring rows never brings anything there.
            for (Index j = 3; j < M.cols(); ++j) {
                EXPECT_EQ(factors.col(j).head(j - 2).cwiseAbs().maxCoeff(), 0.0) << name << ", column " << j;
            }
        }
    }
}

TEST(TridiagonalLU, InterchangesOnlyForAStrictlyLargerSubdiagonal) {
    const auto steps = [](const linalg::TridiagonalLU& lu) {
        std::vector<bool> interchanged;
        // The last row has no row below it to interchange with, so order 6 gives 5 flags. Writing
        // i + 1 < size also keeps an empty matrix out of the loop.
        for (Index i = 0; i + 1 < lu.size(); ++i) {
            interchanged.push_back(lu.interchanged(i));
        }
        return interchanged;
    };
    EXPECT_EQ(steps(linalg::TridiagonalLU(tiedPivots(6))), std::vector<bool>(5, false)) << "a tie keeps the upper row";
    // Only the first step is checked, since later pivots depend on what the elimination has left
    // behind.
    EXPECT_EQ(steps(linalg::TridiagonalLU(zeroDiagonal(6)))[0], true)
        << "a zero diagonal entry above a non-zero one is interchanged";
    EXPECT_EQ(steps(linalg::TridiagonalLU(centralDifferences(0.0, 10))), std::vector<bool>(8, false))
        << "diagonally dominant";
    const linalg::TridiagonalLU lu(randomTridiagonal(30));
    for (Index i = 0; i < lu.size(); ++i) {
        const Index to = lu.ipiv[static_cast<std::size_t>(i)];
        // Below the diagonal a tridiagonal column has just one entry, so the pivot can come only
        // from row i or the row after it.
        EXPECT_TRUE(to == i || to == i + 1) << "ipiv[" << i << "] = " << to;
    }
    EXPECT_EQ(lu.ipiv.back(), lu.size() - 1) << "the last row has nothing below it";
}

TEST(TridiagonalLU, FindsTheFirstZeroPivot) {
    EXPECT_EQ(linalg::TridiagonalLU(centralDifferences(200.0, 64)).zeroPivot(), -1);
    MatrixXd M = centralDifferences(0.0, 8);
    // Eliminating the earlier columns changes column 3 only by multiples of its own zeros, and its
    // subdiagonal entry is zero too, so pivot 3 comes out as exactly zero.
    M.col(3).setZero();  // diagonally dominant before it: no interchange brings anything in
    EXPECT_EQ(linalg::TridiagonalLU(M).zeroPivot(), 3);
    // All four pivots are zero here, and the first of them is the one reported.
    EXPECT_EQ(linalg::TridiagonalLU(MatrixXd::Zero(4, 4)).zeroPivot(), 0);
}

TEST(TridiagonalLU, AnEmptyMatrixHasAnEmptyFactorisationAndANonSquareOneNone) {
    const linalg::TridiagonalLU empty(MatrixXd(0, 0));
    EXPECT_EQ(empty.size(), 0);
    // -1 stands for no zero pivot, which also holds when there are no pivots at all.
    EXPECT_EQ(empty.zeroPivot(), -1);
    EXPECT_TRUE(empty.ipiv.empty());
    try {
        (void)linalg::TridiagonalLU(MatrixXd::Zero(3, 4));
        ADD_FAILURE() << "a 3 x 4 matrix was factorised";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "TridiagonalLU: the matrix is 3 x 4, not square");
    }
}

TEST(TridiagonalLU, EachColumnSolvesAgainstItsColumnOfTheIdentity) {
    for (const auto& [name, M] : tridiagonalCases()) {
        const linalg::TridiagonalLU lu(M);
        const Index n = lu.size();
        Eigen::VectorXd x(n);
        for (Index j = 0; j < n; ++j) {
            // The same x is used for every column, so each solve has to set all n entries; a value
            // left from the column before would show in the residual.
            lu.solveIdentityColumn(j, x.data());
            const Eigen::VectorXd residual = M * x - Eigen::VectorXd::Unit(n, j);
            // The bound grows with the sizes of M, x and n, as the rounding errors in the residual
            // do, so columns with large entries are not held to an absolute limit.
            ASSERT_LE(residual.cwiseAbs().maxCoeff(), 1e-12 * largest(M) * x.cwiseAbs().maxCoeff() * double(n))
                << name << ", column " << j;
        }
    }
}

TEST(TridiagonalLU, ColumnsSolvedTogetherEqualColumnsSolvedAlone) {
    const linalg::TridiagonalLU lu(centralDifferences(200.0, 130));
    const Index n = lu.size();
    MatrixXd together(n, 4);
    Eigen::VectorXd alone(n);
    // The order is 129, so n - 4 is 125, the last start at which the four columns 125 to 128 all
    // exist.
    for (const Index j : {Index{0}, Index{1}, Index{60}, n - 4}) {
        // The solver gets one pointer for each column, in order, so entry k receives the solution
        // for column j + k of the identity.
        double* const columns[4] = {together.col(0).data(), together.col(1).data(), together.col(2).data(),
                                    together.col(3).data()};
        lu.solveIdentityColumns<4>(j, columns);
        for (Index k = 0; k < 4; ++k) {
            lu.solveIdentityColumn(j + k, alone.data());
            // The comparison is exact and has no tolerance: solving four columns at once must not
            // change the arithmetic of any of them.
            EXPECT_EQ(together.col(k), alone) << "column " << j + k;
        }
    }
}

}  // namespace
