#include "dense_inverse.hpp"

#include "column_permutation.hpp"
#include "ieee_arithmetic.hpp"

#include <Eigen/Dense>

#include <algorithm>

namespace linalg {

namespace {

// U^-1 in place of the upper triangle of U, column by column: column j of
// U^-1 above the diagonal is -U^-1(0:j, 0:j) U(0:j, j) / U(j, j), from the
// columns already done.  The part below the diagonal is not touched.
// `work` holds at least U.cols() doubles.
template <typename Block>
void invertUpperInPlace(Block&& U, Eigen::VectorXd& work) {
    for (Eigen::Index j = 0; j < U.cols(); ++j) {
        U(j, j) = 1.0 / U(j, j);
        if (j > 0) {
            work.head(j).noalias() = U.topLeftCorner(j, j).template triangularView<Eigen::Upper>() * U.col(j).head(j);
            U.col(j).head(j) = -U(j, j) * work.head(j);
        }
    }
}

}  // namespace

void denseInverseInPlace(Eigen::MatrixXd& X) {
    using Eigen::Index;
    const IeeeArithmetic ieee;
    const Index n = X.rows();
    Eigen::PartialPivLU<Eigen::Ref<Eigen::MatrixXd>> lu(X);  // factorises in place
    for (Index k = 0; k < n; ++k) {
        if (X(k, k) == 0.0) {
            throwZeroPivot(k);
        }
    }
    constexpr Index blockWidth = 64;
    Eigen::MatrixXd work(n, std::min(blockWidth, n));
    Eigen::VectorXd column(std::min(blockWidth, n));

    // U^-1 by blocks of columns: with U11^-1 done, the block above the
    // diagonal block U22 becomes -U11^-1 U12 U22^-1, then U22 is inverted.
    for (Index j = 0; j < n; j += blockWidth) {
        const Index width = std::min(blockWidth, n - j);
        if (j > 0) {
            auto above = work.topLeftCorner(j, width);
            above.noalias() = X.topLeftCorner(j, j).triangularView<Eigen::Upper>() * X.block(0, j, j, width);
            X.block(j, j, width, width).triangularView<Eigen::Upper>().solveInPlace<Eigen::OnTheRight>(above);
            X.block(0, j, j, width) = -above;
        }
        invertUpperInPlace(X.block(j, j, width, width), column);
    }

    // W L = U^-1 with L unit lower triangular, by blocks of columns from the
    // last: L's multipliers of the block move to the scratch, the later
    // columns of W are subtracted, and the block's own part of L is solved.
    for (Index j = (n - 1) / blockWidth * blockWidth; j >= 0; j -= blockWidth) {
        const Index width = std::min(blockWidth, n - j);
        for (Index k = 0; k < width; ++k) {
            const Index below = n - (j + k) - 1;
            work.col(k).tail(below) = X.col(j + k).tail(below);
            X.col(j + k).tail(below).setZero();
        }
        const Index later = n - j - width;
        if (later > 0) {
            X.middleCols(j, width).noalias() -= X.rightCols(later) * work.block(j + width, 0, later, width);
        }
        work.block(j, 0, width, width)
            .triangularView<Eigen::UnitLower>()
            .solveInPlace<Eigen::OnTheRight>(X.middleCols(j, width));
    }

    // M^-1 = U^-1 L^-1 P: column i is column p(i) of W.
    const Eigen::VectorXi source = lu.permutationP().indices();
    gatherColumns(X, source);
}

}  // namespace linalg
