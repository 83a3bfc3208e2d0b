// The inverse of a square dense matrix formed in place, as LAPACK's dgetrf,
// dtrtri and dgetri form it: LU decomposition with partial pivoting
// (Eigen's PartialPivLU), U^-1 in place of U, then W L = U^-1 solved for W,
// and M^-1 = W P.  O(n^3); besides the matrix itself it needs scratch of
// about n x 64 doubles and what Eigen's products pack their blocks into, so
// that only one matrix of the full size exists.
#pragma once

#include "eigen_settings.hpp"

#include <Eigen/Core>

#include <stdexcept>
#include <string>

namespace linalg {

// What a zero pivot in column `column` of an LU decomposition raises.
[[noreturn]] inline void throwZeroPivot(Eigen::Index column) {
    throw std::runtime_error("the system matrix is singular (zero pivot in column " + std::to_string(column) +
                             " of its LU decomposition)");
}

// On entry X is a square matrix M; on exit it is M^-1.  A zero pivot of the
// decomposition raises std::runtime_error (throwZeroPivot) and leaves X
// holding the LU factors.
void denseInverseInPlace(Eigen::MatrixXd& X);

}  // namespace linalg
