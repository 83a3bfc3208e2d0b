// The full inverse of a square dense matrix, by LU decomposition with
// partial pivoting and a solve against the identity, by the cheapest route
// that the matrix as it stands allows:
//   - a tridiagonal matrix (band.hpp, checked on the matrix itself) goes
//     through TridiagonalLU (tridiagonal_lu.hpp): O(n) to factorise, O(n)
//     per column of the inverse, O(n^2) in all, the columns spread over the
//     cores;
//   - any other matrix goes through the dense in-place inverse
//     (dense_inverse.hpp), O(n^3).
// Both take the pivots that a dense LU with partial pivoting takes, and
// either way only one matrix the size of M is allocated: the inverse.
#pragma once

#include "band.hpp"
#include "dense_inverse.hpp"
#include "dense_storage.hpp"
#include "parallel.hpp"
#include "tridiagonal_lu.hpp"

#include <Eigen/Core>

#include <stdexcept>

namespace linalg {

// The inverse of the square matrix M.  The inverse's storage is claimed
// before anything else is done, so a shortage of memory shows at once as
// std::bad_alloc.  A matrix that is not square raises std::invalid_argument,
// a zero pivot std::runtime_error (throwZeroPivot).
inline Eigen::MatrixXd inverseOf(const Eigen::MatrixXd& M) {
    const Eigen::Index n = M.rows();
    if (M.cols() != n) {
        throw std::invalid_argument("only a square matrix has an inverse");
    }
    Eigen::MatrixXd inverse(n, n);
    if (isTridiagonal(M)) {
        const TridiagonalLU lu(M);
        if (const Eigen::Index column = lu.zeroPivot(); column >= 0) {
            throwZeroPivot(column);
        }
        preferHugePages(inverse);
        forEachRange(n, 64, [&](Eigen::Index first, Eigen::Index last) {
            constexpr int together = 4;
            Eigen::Index j = first;
            for (; j + together <= last; j += together) {
                double* const columns[together] = {inverse.col(j).data(), inverse.col(j + 1).data(),
                                                   inverse.col(j + 2).data(), inverse.col(j + 3).data()};
                lu.solveIdentityColumns<together>(j, columns);
            }
            for (; j < last; ++j) {
                lu.solveIdentityColumn(j, inverse.col(j).data());
            }
        });
    } else {
        inverse = M;
        denseInverseInPlace(inverse);
    }
    return inverse;
}

}  // namespace linalg
