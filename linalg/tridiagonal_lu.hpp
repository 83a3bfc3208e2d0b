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
//
// The arithmetic lives in the library's own source, compiled with strict
// floating point (no fused multiply-add, no wider intermediates, no flush
// to zero), so the bits are the same whatever flags the includer compiles
// or links with.
#pragma once

#include "eigen_settings.hpp"

#include <Eigen/Core>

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

    // Factorises the three central diagonals of M, which must be square
    // (std::invalid_argument otherwise, naming its size); the rest of M is
    // not read.  An empty M gives an empty factorisation.
    explicit TridiagonalLU(const Eigen::MatrixXd& M);

    Eigen::Index size() const { return d.size(); }

    // Whether step i interchanged rows i and i+1.
    bool interchanged(Eigen::Index i) const { return ipiv[static_cast<std::size_t>(i)] != i; }

    // The first column of U with a zero pivot, or -1 when U is regular.
    Eigen::Index zeroPivot() const;

    // Writes column j of M's inverse to x (n entries, j < n): the solution
    // of L U x = P e_j, by the forward and backward sweeps of dgttrs.
    void solveIdentityColumn(Eigen::Index j, double* x) const;

    // Columns j, j+1, ..., j+K-1 of M's inverse (all < n), into x[0], ...,
    // x[K-1], each with exactly the arithmetic it gets alone: the scalar
    // reference that the vectorised sweeps (tridiagonal_inverse.hpp) are
    // held to, bit for bit.  Built for K = 1 and K = 4.
    template <int K>
    void solveIdentityColumns(Eigen::Index j, double* const* x) const;
};

}  // namespace linalg
