// The dense matrix-vector product, its rows shared out over the cores.
#pragma once

#include "eigen_settings.hpp"

#include <Eigen/Core>

namespace linalg {

// X v for X of any shape and v of X.cols() entries (std::invalid_argument,
// naming the sizes, otherwise), on up to `threads` threads.  Each block of
// rows is one Eigen product, which sums every row in column order with the
// same roundings whether the row falls in its vector loop or in its scalar
// tail (strict floating point: no fused multiply-add), so a row's sum does
// not depend on the thread count.
Eigen::VectorXd times(const Eigen::MatrixXd& X, const Eigen::VectorXd& v, unsigned threads);

}  // namespace linalg
