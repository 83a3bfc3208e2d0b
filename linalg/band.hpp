// Whether a square dense matrix is tridiagonal: every entry more than one
// place away from the diagonal is zero.
#pragma once

#include "parallel.hpp"

#include <Eigen/Core>

#include <algorithm>
#include <atomic>

namespace linalg {

// True when M is square and every entry M(i, j) with |i - j| > 1 is zero
// (a matrix of order 2 or less is always tridiagonal).  Reads every entry
// off the band, column by column on all cores, and stops early once one is
// found that is not zero.
inline bool isTridiagonal(const Eigen::MatrixXd& M) {
    const Eigen::Index n = M.rows();
    if (M.cols() != n) {
        return false;
    }
    std::atomic<bool> banded{true};
    forEachRange(n, 256, [&](Eigen::Index first, Eigen::Index last) {
        for (Eigen::Index j = first; j < last && banded.load(std::memory_order_relaxed); ++j) {
            const double* column = M.col(j).data();
            const Eigen::Index bandStart = std::max<Eigen::Index>(j - 1, 0);
            const Eigen::Index bandEnd = std::min<Eigen::Index>(j + 2, n);
            bool zero = true;
            for (Eigen::Index i = 0; i < bandStart; ++i) {
                zero &= column[i] == 0.0;
            }
            for (Eigen::Index i = bandEnd; i < n; ++i) {
                zero &= column[i] == 0.0;
            }
            if (!zero) {
                banded.store(false, std::memory_order_relaxed);
            }
        }
    });
    return banded.load();
}

}  // namespace linalg
