// The dense matrix-vector product, its rows shared out over the cores.
#pragma once

#include "parallel.hpp"

#include <Eigen/Core>

namespace linalg {

// X v for X of any shape and v of X.cols() entries, on up to `threads`
// threads.  Each block of rows is one Eigen product, so a row's sum does not
// depend on the thread count.
inline Eigen::VectorXd times(const Eigen::MatrixXd& X, const Eigen::VectorXd& v, unsigned threads) {
    Eigen::VectorXd product(X.rows());
    forEachRange(X.rows(), 256, [&](Eigen::Index first, Eigen::Index last) {
        product.segment(first, last - first).noalias() = X.middleRows(first, last - first) * v;
    }, threads);
    return product;
}

}  // namespace linalg
