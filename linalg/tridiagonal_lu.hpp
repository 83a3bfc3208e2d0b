// LU decomposition with partial pivoting of a tridiagonal matrix, and the
// columns of its inverse, as LAPACK's dgttrf and dgttrs compute them.
//
// P M = L U, where L is unit lower bidiagonal (one multiplier per column,
// with the interchanges applied as the elimination goes) and U is upper
// triangular with at most two entries above the diagonal.  At step i rows i
// and i+1 are interchanged only when the entry below the diagonal is
// strictly larger in magnitude than the diagonal entry, so that a tie keeps
// the upper row: the same pivots as a dense LU with partial pivoting.
//
// Cost: O(n) to factorise, O(n) per column of the inverse.  A zero pivot
// does not stop the factorisation (there is nothing to eliminate below it);
// zeroPivot() finds it, and solving with it divides by zero.
#pragma once

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <vector>

namespace linalg {

class TridiagonalLU {
public:
    // Each field as dgttrf leaves it, 0-based.  On entry (in the
    // constructor) dl, d and du are M's sub-, main and superdiagonal.
    Eigen::VectorXd dl;   // n-1: dl(i) is L's multiplier of step i, which eliminated the entry below U(i, i)
    Eigen::VectorXd d;    // n:   U's diagonal; d(i) == 0 means U is singular
    Eigen::VectorXd du;   // n-1: U's first superdiagonal, du(i) = U(i, i+1)
    Eigen::VectorXd du2;  // n-2: U's second superdiagonal, du2(i) = U(i, i+2); non-zero only where step i interchanged
    std::vector<Eigen::Index> ipiv;  // n: at step i row i was interchanged with row ipiv[i], which is i or i+1

    // Factorises the three central diagonals of M (square, n >= 1); the rest
    // of M is not read.
    explicit TridiagonalLU(const Eigen::MatrixXd& M) {
        const Eigen::Index n = M.rows();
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

    Eigen::Index size() const { return d.size(); }

    // Whether step i interchanged rows i and i+1.
    bool interchanged(Eigen::Index i) const { return ipiv[static_cast<std::size_t>(i)] != i; }

    // The first column of U with a zero pivot, or -1 when U is regular.
    Eigen::Index zeroPivot() const {
        for (Eigen::Index i = 0; i < d.size(); ++i) {
            if (d(i) == 0.0) {
                return i;
            }
        }
        return -1;
    }

    // Writes column j of M's inverse to x (n entries): the solution of
    // L U x = P e_j, by the forward and backward sweeps of dgttrs.
    void solveIdentityColumn(Eigen::Index j, double* x) const { solveIdentityColumns<1>(j, &x); }

    // Columns j, j+1, ..., j+K-1 of M's inverse (all < n), into x[0], ...,
    // x[K-1], each with exactly the arithmetic it gets alone: the scalar
    // reference that the vectorised sweeps (tridiagonal_inverse.hpp) are
    // held to, bit for bit.
    template <int K>
    void solveIdentityColumns(Eigen::Index j, double* const* x) const {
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
};

}  // namespace linalg
