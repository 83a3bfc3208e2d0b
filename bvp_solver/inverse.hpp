// The full inverse of a square dense matrix, by LU decomposition with
// partial pivoting and a solve against the identity.
//
// Two routes give the same inverse:
//   - a tridiagonal matrix (every entry off the three central diagonals is
//     zero, which inverseOf checks on the matrix itself) is factorised with
//     its zeros left out, P M = L U with one multiplier per column in L and
//     at most two entries above the diagonal in U, as LAPACK's dgttrf does.
//     Each column of the inverse then costs O(n) to solve, O(n^2) in all,
//     and the columns are spread over the cores;
//   - any other matrix takes Eigen's dense PartialPivLU, O(n^3), in place in
//     the storage of the inverse.
// Either way only one matrix the size of M is allocated: the inverse.
#pragma once

#include "dense_storage.hpp"
#include "parallel.hpp"

#include <Eigen/Dense>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace bvp {

// True when every entry of M more than one place away from the diagonal is
// zero.  Reads all of M, column by column on all cores.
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

// P M = L U for a tridiagonal M, stored as LAPACK's dgttrf stores it.  At
// step i rows i and i+1 are interchanged only when the entry below the
// diagonal is strictly larger in magnitude than the diagonal entry, so a
// tie keeps the upper row: the same pivots as the dense decomposition.
class TridiagonalLU {
public:
    Eigen::VectorXd lower;   // L's multiplier at step i (below the diagonal), n-1
    Eigen::VectorXd pivots;  // U's diagonal, n
    Eigen::VectorXd upper;   // U's first superdiagonal, n-1
    Eigen::VectorXd upper2;  // U's second superdiagonal, n-2; non-zero only after an interchange
    std::vector<bool> interchanged;  // rows i and i+1 were interchanged at step i, n-1

    // Factorises the three central diagonals of M; the rest of M is not read.
    explicit TridiagonalLU(const Eigen::MatrixXd& M) {
        const Eigen::Index n = M.rows();
        const Eigen::Index offDiagonal = std::max<Eigen::Index>(n - 1, 0);
        pivots = M.diagonal();
        lower = M.diagonal(-1);
        upper = M.diagonal(1);
        upper2 = Eigen::VectorXd::Zero(std::max<Eigen::Index>(n - 2, 0));
        interchanged.assign(static_cast<std::size_t>(offDiagonal), false);
        for (Eigen::Index i = 0; i + 1 < n; ++i) {
            const bool farFromEnd = i + 2 < n;
            if (std::abs(pivots(i)) >= std::abs(lower(i))) {
                // Keep row i.  A zero pivot here means the whole column is
                // zero: nothing to eliminate, and U is singular.
                if (pivots(i) != 0.0) {
                    const double factor = lower(i) / pivots(i);
                    lower(i) = factor;
                    pivots(i + 1) -= factor * upper(i);
                }
            } else {
                // Row i+1 becomes the pivot row; it brings in a second
                // superdiagonal entry when there is a column i+2.
                const double factor = pivots(i) / lower(i);
                pivots(i) = lower(i);
                lower(i) = factor;
                const double aboveNext = upper(i);
                upper(i) = pivots(i + 1);
                pivots(i + 1) = aboveNext - factor * pivots(i + 1);
                if (farFromEnd) {
                    upper2(i) = upper(i + 1);
                    upper(i + 1) = -factor * upper(i + 1);
                }
                interchanged[static_cast<std::size_t>(i)] = true;
            }
        }
    }

    Eigen::Index size() const { return pivots.size(); }

    // The first column of U with a zero pivot, or -1 when U is regular.
    Eigen::Index zeroPivot() const {
        for (Eigen::Index i = 0; i < pivots.size(); ++i) {
            if (pivots(i) == 0.0) {
                return i;
            }
        }
        return -1;
    }

    // Writes column j of M's inverse to x (n entries): the solution of
    // L U x = P e_j, by the forward and backward sweeps of dgttrs.
    void solveIdentityColumn(Eigen::Index j, double* x) const { solveIdentityColumns<1>(j, &x); }

    // Columns j, j+1, ..., j+K-1 of M's inverse, into x[0], ..., x[K-1].
    // The columns go through the sweeps side by side, so that their K
    // chains of dependent operations overlap; each column gets exactly the
    // arithmetic that it gets alone.
    template <int K>
    void solveIdentityColumns(Eigen::Index j, double* const* x) const {
        const Eigen::Index n = size();
        const double* l = lower.data();
        const double* d = pivots.data();
        const double* u = upper.data();
        const double* u2 = upper2.data();
        for (int k = 0; k < K; ++k) {
            std::fill(x[k], x[k] + n, 0.0);
            x[k][j + k] = 1.0;
        }
        // Rows above j - 1 stay zero: an interchange at step j - 1 is the
        // only one that can move the first column's one up (and the later
        // columns are still zero there).
        for (Eigen::Index i = std::max<Eigen::Index>(j, 1) - 1; i + 1 < n; ++i) {
            if (interchanged[static_cast<std::size_t>(i)]) {
                for (int k = 0; k < K; ++k) {
                    const double above = x[k][i];
                    x[k][i] = x[k][i + 1];
                    x[k][i + 1] = above - l[i] * x[k][i];
                }
            } else {
                for (int k = 0; k < K; ++k) {
                    x[k][i + 1] -= l[i] * x[k][i];
                }
            }
        }
        for (int k = 0; k < K; ++k) {
            x[k][n - 1] /= d[n - 1];
            if (n > 1) {
                x[k][n - 2] = (x[k][n - 2] - u[n - 2] * x[k][n - 1]) / d[n - 2];
            }
        }
        for (Eigen::Index i = n - 3; i >= 0; --i) {
            for (int k = 0; k < K; ++k) {
                x[k][i] = (x[k][i] - u[i] * x[k][i + 1] - u2[i] * x[k][i + 2]) / d[i];
            }
        }
    }
};

namespace detail {

[[noreturn]] inline void throwZeroPivot(Eigen::Index column) {
    throw std::runtime_error("the system matrix is singular (zero pivot in column " + std::to_string(column) +
                             " of its LU decomposition)");
}

// Reorders the columns of X in place so that column i becomes what column
// source(i) was; source is a permutation.  Follows each cycle of the
// permutation with one column of scratch.
inline void gatherColumns(Eigen::MatrixXd& X, const Eigen::VectorXi& source) {
    const Eigen::Index n = X.cols();
    std::vector<bool> placed(static_cast<std::size_t>(n), false);
    std::vector<double> scratch(static_cast<std::size_t>(X.rows()));
    Eigen::Map<Eigen::VectorXd> first(scratch.data(), X.rows());
    for (Eigen::Index start = 0; start < n; ++start) {
        if (placed[static_cast<std::size_t>(start)] || source(start) == start) {
            continue;
        }
        first = X.col(start);
        Eigen::Index i = start;
        while (source(i) != start) {
            X.col(i) = X.col(source(i));
            placed[static_cast<std::size_t>(i)] = true;
            i = source(i);
        }
        X.col(i) = first;
        placed[static_cast<std::size_t>(i)] = true;
    }
}

// U^-1 in place of the upper triangle of U, column by column: column j of
// U^-1 above the diagonal is -U^-1(0:j, 0:j) U(0:j, j) / U(j, j), from the
// columns already done.  The part below the diagonal is not touched.
template <typename Block>
void invertUpperInPlace(Block&& U, Eigen::VectorXd& work) {
    for (Eigen::Index j = 0; j < U.cols(); ++j) {
        U(j, j) = 1.0 / U(j, j);
        if (j > 0) {
            work.head(j).noalias() = U.topLeftCorner(j, j).template triangularView<Eigen::Upper>() * U.col(j).head(j);
            U.col(j).head(j) = -U(j, j) * work.head(j);
        }
    }
}

// Replaces X, a copy of a square matrix M, by M's inverse, as LAPACK's
// dgetrf, dgetri and dtrtri do it, in blocks of columns: P M = L U in place,
// then U^-1 in place of U, then W L = U^-1 solved for W from the last block
// of columns back, and finally M^-1 = W P.  Besides X it needs n x 64
// doubles of scratch.
inline void denseInverseInPlace(Eigen::MatrixXd& X) {
    using Eigen::Index;
    const Index n = X.rows();
    Eigen::PartialPivLU<Eigen::Ref<Eigen::MatrixXd>> lu(X);  // factorises in place
    for (Index k = 0; k < n; ++k) {
        if (X(k, k) == 0.0) {
            throwZeroPivot(k);
        }
    }
    constexpr Index blockWidth = 64;
    Eigen::MatrixXd work(n, std::min(blockWidth, n));
    Eigen::VectorXd column(std::min(blockWidth, n));

    // U^-1 by blocks of columns: with U11^-1 done, the block above the
    // diagonal block U22 becomes -U11^-1 U12 U22^-1, then U22 is inverted.
    for (Index j = 0; j < n; j += blockWidth) {
        const Index width = std::min(blockWidth, n - j);
        if (j > 0) {
            auto above = work.topLeftCorner(j, width);
            above.noalias() = X.topLeftCorner(j, j).triangularView<Eigen::Upper>() * X.block(0, j, j, width);
            X.block(j, j, width, width).triangularView<Eigen::Upper>().solveInPlace<Eigen::OnTheRight>(above);
            X.block(0, j, j, width) = -above;
        }
        invertUpperInPlace(X.block(j, j, width, width), column);
    }

    // W L = U^-1 with L unit lower triangular, by blocks of columns from the
    // last: L's multipliers of the block move to the scratch, the later
    // columns of W are subtracted, and the block's own part of L is solved.
    for (Index j = (n - 1) / blockWidth * blockWidth; j >= 0; j -= blockWidth) {
        const Index width = std::min(blockWidth, n - j);
        for (Index k = 0; k < width; ++k) {
            const Index below = n - (j + k) - 1;
            work.col(k).tail(below) = X.col(j + k).tail(below);
            X.col(j + k).tail(below).setZero();
        }
        const Index later = n - j - width;
        if (later > 0) {
            X.middleCols(j, width).noalias() -= X.rightCols(later) * work.block(j + width, 0, later, width);
        }
        work.block(j, 0, width, width).triangularView<Eigen::UnitLower>().solveInPlace<Eigen::OnTheRight>(
            X.middleCols(j, width));
    }

    // M^-1 = U^-1 L^-1 P: column i is column p(i) of W.
    const Eigen::VectorXi source = lu.permutationP().indices();
    gatherColumns(X, source);
}

}  // namespace detail

// The inverse of the square matrix M.  The inverse's storage is claimed
// before anything else is done, so a shortage of memory shows as
// std::bad_alloc at once.  A zero pivot raises std::runtime_error.
inline Eigen::MatrixXd inverseOf(const Eigen::MatrixXd& M) {
    const Eigen::Index n = M.rows();
    if (M.cols() != n) {
        throw std::invalid_argument("only a square matrix has an inverse");
    }
    Eigen::MatrixXd inverse(n, n);
    if (isTridiagonal(M)) {
        const TridiagonalLU lu(M);
        if (const Eigen::Index column = lu.zeroPivot(); column >= 0) {
            detail::throwZeroPivot(column);
        }
        preferHugePages(inverse);
        forEachRange(n, 64, [&](Eigen::Index first, Eigen::Index last) {
            constexpr int together = 4;
            Eigen::Index j = first;
            for (; j + together <= last; j += together) {
                double* const columns[together] = {inverse.col(j).data(), inverse.col(j + 1).data(),
                                                   inverse.col(j + 2).data(), inverse.col(j + 3).data()};
                lu.solveIdentityColumns<together>(j, columns);
            }
            for (; j < last; ++j) {
                lu.solveIdentityColumn(j, inverse.col(j).data());
            }
        });
    } else {
        inverse = M;
        detail::denseInverseInPlace(inverse);
    }
    return inverse;
}

// The dense product X v, its rows shared out over the cores.
inline Eigen::VectorXd times(const Eigen::MatrixXd& X, const Eigen::VectorXd& v) {
    Eigen::VectorXd product(X.rows());
    forEachRange(X.rows(), 256, [&](Eigen::Index first, Eigen::Index last) {
        product.segment(first, last - first).noalias() = X.middleRows(first, last - first) * v;
    });
    return product;
}

}  // namespace bvp
