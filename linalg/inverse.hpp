// The full inverse of a square dense matrix and its product with a vector,
// each formed once, from an LU decomposition with partial pivoting, by the
// cheapest route that the matrix as it stands allows:
//   - a tridiagonal matrix (band.hpp, checked on the matrix itself) goes
//     through TridiagonalLU (tridiagonal_lu.hpp), O(n) to factorise, and a
//     solve against the identity, O(n) per column of the inverse, O(n^2) in
//     all, the columns vectorised and spread over the cores with the
//     product added up on the way (tridiagonal_inverse.hpp);
//   - any other matrix goes through the dense in-place inverse
//     (dense_inverse.hpp), O(n^3): U inverted in place and W L = U^-1
//     solved for W, as LAPACK's dgetri does, then the product (product.hpp).
// Both take the pivots that a dense LU with partial pivoting takes, and
// either way only one matrix the size of M is allocated: the inverse.
#pragma once

#include "eigen_settings.hpp"

#include <Eigen/Core>

namespace linalg {

struct InverseAndProduct {
    Eigen::MatrixXd inverse;
    Eigen::VectorXd product;  // inverse * v
    // Whether every entry of the product is finite (neither infinite nor
    // NaN): false when M is singular to working precision although no
    // pivot is zero.  Decided here from the bits, so that no flag of the
    // caller's (-ffinite-math-only, say) can fold the question away.
    bool productFinite = false;
};

// M^-1 and M^-1 v for a square M and v of as many entries, on up to
// `threads` threads.  The inverse's storage is claimed before anything else
// is done, so a shortage of memory shows at once as std::bad_alloc.  A
// matrix that is not square, or a v of another size, raises
// std::invalid_argument naming the sizes, a zero pivot std::runtime_error
// (throwZeroPivot); a product that is not finite is reported in
// productFinite, not raised.
InverseAndProduct inverseAndProduct(const Eigen::MatrixXd& M, const Eigen::VectorXd& v, unsigned threads);

// The inverse of the square matrix M, by the same routes.
Eigen::MatrixXd inverseOf(const Eigen::MatrixXd& M, unsigned threads);

}  // namespace linalg
