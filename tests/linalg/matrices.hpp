// Matrices that the kernels' tests share: tridiagonal ones chosen to pivot
// in every way, and the measures the tests compare by.
#pragma once

#include <Eigen/Core>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace test_matrices {

using Eigen::Index;
using Eigen::MatrixXd;

inline MatrixXd tridiagonal(const Eigen::VectorXd& below, const Eigen::VectorXd& diagonal,
                            const Eigen::VectorXd& above) {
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
inline MatrixXd centralDifferences(double c, Index intervals) {
    const Index n = intervals - 1;
    const double h = 1.0 / static_cast<double>(intervals);
    return tridiagonal(Eigen::VectorXd::Constant(n - 1, -1.0), Eigen::VectorXd::Constant(n, 2.0 - (c * h) * h),
                       Eigen::VectorXd::Constant(n - 1, -1.0));
}

inline MatrixXd randomTridiagonal(Index n) {
    return tridiagonal(Eigen::VectorXd::Random(std::max<Index>(n - 1, 0)), Eigen::VectorXd::Random(n),
                       Eigen::VectorXd::Random(std::max<Index>(n - 1, 0)));
}

// Zeros on the whole diagonal: every step must interchange.  Non-singular
// for an even size.
inline MatrixXd zeroDiagonal(Index n) {
    return tridiagonal(Eigen::VectorXd::Constant(n - 1, 1.0), Eigen::VectorXd::Zero(n),
                       Eigen::VectorXd::Constant(n - 1, 2.0));
}

// A tie at every step: |diagonal| = |below| = 1 and, with nothing above
// the diagonal, elimination leaves the next diagonal entry at 1.  Keeping
// the upper row is the dense decomposition's choice.
inline MatrixXd tiedPivots(Index n) {
    return tridiagonal(Eigen::VectorXd::Constant(n - 1, -1.0), Eigen::VectorXd::Constant(n, 1.0),
                       Eigen::VectorXd::Zero(n - 1));
}

struct NamedMatrix {
    std::string name;
    MatrixXd M;
};

// Non-singular tridiagonal matrices from 1 x 1 up, pivoting every way.
inline std::vector<NamedMatrix> tridiagonalCases() {
    std::srand(20261221);
    return {
        {"1 x 1", MatrixXd::Constant(1, 1, -4.0)},
        {"2 x 2 that must interchange",
         tridiagonal(Eigen::VectorXd::Constant(1, 3.0), Eigen::Vector2d(1.0, 2.0), Eigen::VectorXd::Constant(1, 5.0))},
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

inline double largest(const MatrixXd& M) { return M.cwiseAbs().maxCoeff(); }

}  // namespace test_matrices
