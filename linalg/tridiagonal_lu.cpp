#include "tridiagonal_lu.hpp"

#include "ieee_arithmetic.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>

// Every operation is rounded to double on its own; a compiler that
// evaluates double expressions in a wider format cannot build this.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must not use wider intermediates");

namespace linalg {

TridiagonalLU::TridiagonalLU(const Eigen::MatrixXd& M) {
    const Eigen::Index n = M.rows();
    if (M.cols() != n) {
        throw std::invalid_argument("TridiagonalLU: the matrix is " + std::to_string(n) + " x " +
                                    std::to_string(M.cols()) + ", not square");
    }
    if (n == 0) {
        return;
    }
    const IeeeArithmetic ieee;
    d = M.diagonal();
    dl = M.diagonal(-1);
    du = M.diagonal(1);
    du2 = Eigen::VectorXd::Zero(std::max<Eigen::Index>(n - 2, 0));
    ipiv.resize(static_cast<std::size_t>(n));
    for (Eigen::Index i = 0; i < n; ++i) {
        ipiv[static_cast<std::size_t>(i)] = i;
    }
    for (Eigen::Index i = 0; i + 1 < n; ++i) {
        if (std::abs(d(i)) >= std::abs(dl(i))) {
            // Keep row i.  A zero pivot here means the whole column is
            // zero: nothing to eliminate, and U is singular.
            if (d(i) != 0.0) {
                const double factor = dl(i) / d(i);
                dl(i) = factor;
                d(i + 1) -= factor * du(i);
            }
        } else {
            // Row i+1 becomes the pivot row; it brings in a second
            // superdiagonal entry when there is a column i+2.
            const double factor = d(i) / dl(i);
            d(i) = dl(i);
            dl(i) = factor;
            const double aboveNext = du(i);
            du(i) = d(i + 1);
            d(i + 1) = aboveNext - factor * d(i + 1);
            if (i + 2 < n) {
                du2(i) = du(i + 1);
                du(i + 1) = -factor * du(i + 1);
            }
            ipiv[static_cast<std::size_t>(i)] = i + 1;
        }
    }
}

Eigen::Index TridiagonalLU::zeroPivot() const {
    const IeeeArithmetic ieee;  // a subnormal pivot is not zero
    for (Eigen::Index i = 0; i < d.size(); ++i) {
        if (d(i) == 0.0) {
            return i;
        }
    }
    return -1;
}

void TridiagonalLU::solveIdentityColumn(Eigen::Index j, double* x) const { solveIdentityColumns<1>(j, &x); }

template <int K>
void TridiagonalLU::solveIdentityColumns(Eigen::Index j, double* const* x) const {
    const IeeeArithmetic ieee;
    const Eigen::Index n = size();
    const double* const lower = dl.data();
    const double* const diagonal = d.data();
    const double* const upper = du.data();
    const double* const upper2 = du2.data();
    for (int k = 0; k < K; ++k) {
        std::fill(x[k], x[k] + n, 0.0);
        x[k][j + k] = 1.0;
    }
    // Rows above j - 1 stay zero: an interchange at step j - 1 is the
    // only one that can move the first column's one up (and the later
    // columns are still zero there).
    for (Eigen::Index i = std::max<Eigen::Index>(j, 1) - 1; i + 1 < n; ++i) {
        if (interchanged(i)) {
            for (int k = 0; k < K; ++k) {
                const double above = x[k][i];
                x[k][i] = x[k][i + 1];
                x[k][i + 1] = above - lower[i] * x[k][i];
            }
        } else {
            for (int k = 0; k < K; ++k) {
                x[k][i + 1] -= lower[i] * x[k][i];
            }
        }
    }
    for (int k = 0; k < K; ++k) {
        x[k][n - 1] /= diagonal[n - 1];
        if (n > 1) {
            x[k][n - 2] = (x[k][n - 2] - upper[n - 2] * x[k][n - 1]) / diagonal[n - 2];
        }
    }
    for (Eigen::Index i = n - 3; i >= 0; --i) {
        for (int k = 0; k < K; ++k) {
            x[k][i] = (x[k][i] - upper[i] * x[k][i + 1] - upper2[i] * x[k][i + 2]) / diagonal[i];
        }
    }
}

template void TridiagonalLU::solveIdentityColumns<1>(Eigen::Index, double* const*) const;
template void TridiagonalLU::solveIdentityColumns<4>(Eigen::Index, double* const*) const;

}  // namespace linalg
