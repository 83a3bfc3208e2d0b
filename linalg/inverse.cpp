/*
 * Checks the sizes, sets IEEE arithmetic, claims the inverse's storage and then takes one of two
 * routes. A tridiagonal matrix is factorised and swept into the inverse and the product together;
 * any other is inverted in place and multiplied by v afterwards. Both routes end in the same test
 * of the product's bits, and inverseOf goes through the whole path too.
 */
#include "inverse.hpp"

#include "band.hpp"
#include "dense_inverse.hpp"
#include "dense_storage.hpp"
#include "ieee_arithmetic.hpp"
#include "parallel.hpp"
#include "product.hpp"
#include "tridiagonal_inverse.hpp"
#include "tridiagonal_lu.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace linalg {

namespace {

// Whether every entry of v is finite, from its bits: an exponent of all
// ones is an infinity or a NaN.  Integer operations, which no
// floating-point flag changes.
bool allFinite(const Eigen::VectorXd& v) {
    constexpr std::uint64_t exponent = 0x7ff0000000000000;
    for (const double value : v) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        if ((bits & exponent) == exponent) {
            return false;
        }
    }
    return true;
}

}  // namespace

InverseAndProduct inverseAndProduct(const Eigen::MatrixXd& M, const Eigen::VectorXd& v, unsigned threads) {
    const Eigen::Index n = M.rows();
    if (M.cols() != n) {
        throw std::invalid_argument("inverseAndProduct: the matrix is " + std::to_string(n) + " x " +
                                    std::to_string(M.cols()) + ", and only a square matrix has an inverse");
    }
    if (v.size() != n) {
        throw std::invalid_argument("inverseAndProduct: the matrix is " + std::to_string(n) + " x " +
                                    std::to_string(n) + " but the vector has " + std::to_string(v.size()) + " entries");
    }
    const IeeeArithmetic ieee;
    makeRoomForLargeAllocation();
    InverseAndProduct result{Eigen::MatrixXd(n, n), Eigen::VectorXd(), false};
    if (isTridiagonal(M, threads)) {
        makeRoomForLargeAllocation();  // the check's helpers ran: now the factors and the sweeps' scratch
        const TridiagonalLU lu(M);
        // A negative column means that no pivot is zero. This has to be settled before the sweeps,
        // which divide by every pivot.
        if (const Eigen::Index column = lu.zeroPivot(); column >= 0) {
            throwZeroPivot(column);
        }
        preferHugePages(result.inverse);
        result.product = fillInverseAndProduct(lu, v, result.inverse, threads);
    } else {
        // The storage already has M's size, so the copy allocates nothing, and the caller's M
        // survives the in-place inversion.
        result.inverse = M;
        denseInverseInPlace(result.inverse);
        result.product = times(result.inverse, v, threads);
    }
    result.productFinite = allFinite(result.product);
    return result;
}

Eigen::MatrixXd inverseOf(const Eigen::MatrixXd& M, unsigned threads) {
    // Sizing the vector by M.cols() leaves the square check as the only size check that can fail;
    // the product is still computed, then dropped.
    return inverseAndProduct(M, Eigen::VectorXd::Zero(M.cols()), threads).inverse;
}

}  // namespace linalg
