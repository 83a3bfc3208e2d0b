// Doubles made from the bits of a hash, with no floating-point operation:
// inputs that are the same to the bit in every build of a test, whatever
// its flags (x87 arithmetic included), and that have all 52 fraction bits
// in use, so that the sums and products made from them round.  And the
// matrices and vectors of the tests of the kernels' bits, made of them.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <cstring>

namespace test_support {

// A double in [2^exponent, 2^(exponent + 1)), negative when asked, whose
// fraction bits are those of splitmix64's hash of key.
inline double hashedValue(std::uint64_t key, int exponent, bool negative) {
    std::uint64_t z = key * 0x9e3779b97f4a7c15ULL + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    const std::uint64_t sign = negative ? std::uint64_t{1} << 63 : 0;
    const std::uint64_t bits = sign | (static_cast<std::uint64_t>(1023 + exponent) << 52) | (z >> 12);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The key of entry (i, j) of a matrix.
inline std::uint64_t entryKey(std::int64_t i, std::int64_t j) {
    return static_cast<std::uint64_t>(i) << 32 | static_cast<std::uint64_t>(j);
}

// A dense matrix with no zero entries: the diagonal in [1, 2), the rest
// of either sign below 2^-12, so that every row is dominated by its
// diagonal up to order 4096.
inline Eigen::MatrixXd hashedDenseMatrix(Eigen::Index n) {
    Eigen::MatrixXd M(n, n);
    for (Eigen::Index j = 0; j < n; ++j) {
        for (Eigen::Index i = 0; i < n; ++i) {
            M(i, j) =
                i == j ? hashedValue(entryKey(i, j), 0, false) : hashedValue(entryKey(i, j), -13, (i + 3 * j) % 2 == 0);
        }
    }
    return M;
}

// Entries in [1/2, 1) of either sign.
inline Eigen::VectorXd hashedVector(Eigen::Index n) {
    Eigen::VectorXd v(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        v(i) = hashedValue(entryKey(i, n), -1, i % 3 == 0);
    }
    return v;
}

// A tridiagonal matrix whose LU decomposition interchanges rows at every
// step: the diagonal below 1/16, the superdiagonal below 1 and the
// subdiagonal from 2 on, so that each step's pivot candidate stays
// smaller than the entry below it.
inline Eigen::MatrixXd hashedPivotingTridiagonal(Eigen::Index n) {
    Eigen::MatrixXd T = Eigen::MatrixXd::Zero(n, n);
    for (Eigen::Index i = 0; i < n; ++i) {
        T(i, i) = hashedValue(entryKey(i, i), -5, false);
        if (i > 0) {
            T(i, i - 1) = hashedValue(entryKey(i, i - 1), 1, false);
            T(i - 1, i) = hashedValue(entryKey(i - 1, i), -1, true);
        }
    }
    return T;
}

}  // namespace test_support
