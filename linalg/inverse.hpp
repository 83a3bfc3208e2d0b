// The full inverse of a square dense matrix and its product with a vector,
// each formed once, by LU decomposition with partial pivoting and a solve
// against the identity, by the cheapest route that the matrix as it stands
// allows:
//   - a tridiagonal matrix (band.hpp, checked on the matrix itself) goes
//     through TridiagonalLU (tridiagonal_lu.hpp): O(n) to factorise, O(n)
//     per column of the inverse, O(n^2) in all, the columns vectorised and
//     spread over the cores with the product added up on the way
//     (tridiagonal_inverse.hpp);
//   - any other matrix goes through the dense in-place inverse
//     (dense_inverse.hpp), O(n^3), and then the product (product.hpp).
// Both take the pivots that a dense LU with partial pivoting takes, and
// either way only one matrix the size of M is allocated: the inverse.
#pragma once

#include "band.hpp"
#include "dense_inverse.hpp"
#include "dense_storage.hpp"
#include "parallel.hpp"
#include "product.hpp"
#include "tridiagonal_inverse.hpp"
#include "tridiagonal_lu.hpp"

#include <Eigen/Core>

#include <stdexcept>

namespace linalg {

struct InverseAndProduct {
    Eigen::MatrixXd inverse;
    Eigen::VectorXd product;  // inverse * v
};

// M^-1 and M^-1 v for a square M and v of as many entries, on up to
// `threads` threads.  The inverse's
// storage is claimed before anything else is done, so a shortage of memory
// shows at once as std::bad_alloc.  A matrix that is not square, or a v of
// another size, raises std::invalid_argument, a zero pivot
// std::runtime_error (throwZeroPivot).
inline InverseAndProduct inverseAndProduct(const Eigen::MatrixXd& M, const Eigen::VectorXd& v, unsigned threads) {
    const Eigen::Index n = M.rows();
    if (M.cols() != n) {
        throw std::invalid_argument("only a square matrix has an inverse");
    }
    if (v.size() != n) {
        throw std::invalid_argument("the vector does not have as many entries as the matrix has columns");
    }
    InverseAndProduct result{Eigen::MatrixXd(n, n), Eigen::VectorXd()};
    if (isTridiagonal(M, threads)) {
        const TridiagonalLU lu(M);
        if (const Eigen::Index column = lu.zeroPivot(); column >= 0) {
            throwZeroPivot(column);
        }
        preferHugePages(result.inverse);
        result.product = inverseAndProduct(lu, v, result.inverse, threads);
    } else {
        result.inverse = M;
        denseInverseInPlace(result.inverse);
        result.product = times(result.inverse, v, threads);
    }
    return result;
}

// The inverse of the square matrix M, by the same routes.
inline Eigen::MatrixXd inverseOf(const Eigen::MatrixXd& M, unsigned threads) {
    return inverseAndProduct(M, Eigen::VectorXd::Zero(M.cols()), threads).inverse;
}

}  // namespace linalg
