/*
 * Multiplies a matrix by a vector in blocks of rows, each block filling its own segment of one
 * shared result.
 */
#include "product.hpp"

#include "ieee_arithmetic.hpp"
#include "parallel.hpp"

#include <stdexcept>
#include <string>

namespace linalg {

Eigen::VectorXd times(const Eigen::MatrixXd& X, const Eigen::VectorXd& v, unsigned threads) {
    if (v.size() != X.cols()) {
        throw std::invalid_argument("times: the matrix is " + std::to_string(X.rows()) + " x " +
                                    std::to_string(X.cols()) + " but the vector has " + std::to_string(v.size()) +
                                    " entries");
    }
    const IeeeArithmetic ieee;
    Eigen::VectorXd product(X.rows());
    // At least 256 rows per piece: 1000 rows on 8 threads make 1000 / 256 = 3 pieces, of 334, 334
    // and 332 rows.
    forEachRange(
        X.rows(), 256,
        [&](Eigen::Index first, Eigen::Index last) {
            product.segment(first, last - first).noalias() = X.middleRows(first, last - first) * v;
        },
        threads);
    return product;
}

}  // namespace linalg
