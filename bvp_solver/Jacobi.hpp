// Jacobi: the linear boundary-value problem y'' + c*y = 0 on [xStart, xEnd]
// with y(xStart) = yStart and y(xEnd) = yEnd, discretised by second-order
// central differences on a uniform grid of N intervals and solved directly
// through the explicit inverse of the dense system matrix.
//
// Despite the name there is no iteration: the N - 1 interior values come
// from the full inverse of the system matrix, formed once from its LU
// decomposition with partial pivoting (linalg/inverse.hpp: for the
// tridiagonal matrix that Init assembles, a solve against the identity
// column by column), and one matrix-vector product.
//
// Every operation on the problem's numbers is in linalg's own sources,
// compiled with strict floating point: the grid, the diagonal, the
// right-hand side and the distances of the records
// (central_differences.hpp), the factorisation, the inverse and the
// product; and so is every decision that IEEE arithmetic answers (whether
// a pivot is zero, whether the solution is finite).  The code below only
// copies numbers, calls and reports.  So the profile of the system that
// Init assembles is the same to the bit, and a singular system is refused,
// whatever flags the includer compiles or links with (a link with
// -ffast-math included: ieee_arithmetic.hpp), whatever the thread count and
// whatever the processor (docs/design.md says what is not promised for a
// matrix changed by hand, which takes the dense route).  A translation unit
// that includes this header must be compiled with the Eigen settings that
// linalg publishes and without the modes that give up IEEE arithmetic
// (eigen_settings.hpp says which, and refuses to compile otherwise).
//
// Use: construct, set the public fields, resize(N), Init(), Inv(), Save(path).
#pragma once

#include "linalg/eigen_settings.hpp"
#include "bvp_solver/profile_records.hpp"
#include "common/replace_file.hpp"
#include "linalg/central_differences.hpp"
#include "linalg/dense_storage.hpp"
#include "linalg/inverse.hpp"
#include "linalg/parallel.hpp"

#include <Eigen/Dense>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

class Jacobi {
public:
    Eigen::MatrixXd A;  // system matrix, (N-1) x (N-1); row r stands for grid point r+1
    Eigen::VectorXd b;  // right-hand side, N-1 entries
    Eigen::VectorXd y;  // profile at all N+1 grid points, end values included
    double c = 1.0;
    double xStart = 0.0;
    double xEnd = 1.0;
    double yStart = 0.0;
    double yEnd = 1.0;
    double h = 0.0;  // grid spacing; meaningful once Init has run

    Jacobi() { std::cout << "Jacobi solver initialized." << std::endl; }

    // Sizes A, b and y for N intervals and zeroes them, discarding what they
    // held.  N = 0 would wrap N - 1 around and N = 1 leaves no interior point,
    // so both are refused.
    void resize(unsigned long N) {
        if (N < 2) {
            throw std::invalid_argument("Jacobi::resize: the grid needs at least 2 intervals, got " +
                                        std::to_string(N));
        }
        if (N - 1 > static_cast<unsigned long>(std::numeric_limits<Eigen::Index>::max()) - 2) {
            throw std::length_error("Jacobi::resize: " + std::to_string(N) +
                                    " intervals are more than a matrix can index");
        }
        const auto interior = static_cast<Eigen::Index>(N - 1);
        linalg::makeRoomForLargeAllocation();
        A.resize(interior, interior);
        linalg::zeroFill(A);                    // the zeros off the band need not take memory
        linalg::touchBand(A, workerThreads());  // the band's pages, faulted in on all cores for Init
        b.setZero(interior);
        y.setZero(interior + 2);
    }

    // Assembles the tridiagonal system: 2 - c*h^2 on the diagonal, -1 beside
    // it, and the known end values on the right-hand side.  Only the three
    // central diagonals and the end entries of b are written; everything else
    // keeps the zero that resize put there.  Repeatable: it assigns, never
    // accumulates.
    void Init() {
        if (b.size() == 0 || A.rows() != b.size() || A.cols() != b.size()) {
            throw std::logic_error("Jacobi::Init: call resize before Init");
        }
        const linalg::CentralDifferences grid = linalg::centralDifferences(c, xStart, xEnd, yStart, yEnd, b.size());
        h = grid.h;
        const Eigen::Index rows = A.rows();
        for (Eigen::Index i = 0; i < rows; ++i) {
            A(i, i) = grid.diagonal;
            if (i > 0) {
                A(i, i - 1) = -1.0;
            }
            if (i < rows - 1) {
                A(i, i + 1) = -1.0;
            }
        }
        // With a single interior point the two are one entry, which holds
        // both end values.
        b(0) = grid.first;
        b(b.size() - 1) = grid.last;
    }

    // Solves A * interior = b through the full inverse of A, formed once and
    // multiplied by b once (for the tridiagonal A that Init assembles, the
    // product added up while the inverse is formed), and fills y with
    // yStart, the interior values and yEnd.  A and b are read as they are
    // now, whatever Init left in them.  Of A's size only the inverse is
    // allocated beside it.  A singular A (a zero pivot, or a solution that
    // is not finite, as the library decides) raises std::runtime_error and
    // leaves y as it was.
    void Inv() {
        const Eigen::Index n = A.rows();
        if (n == 0 || A.cols() != n || b.size() != n || y.size() != n + 2) {
            throw std::logic_error("Jacobi::Inv: call resize and Init before Inv");
        }
        linalg::InverseAndProduct solution = linalg::inverseAndProduct(A, b, workerThreads());
        solution.inverse.resize(0, 0);  // freed before anything else happens
        if (!solution.productFinite) {
            throw std::runtime_error(
                "the solution is not finite: the system matrix is singular to working precision, or a value of the "
                "problem or of its solution is not a finite double");
        }
        const Eigen::VectorXd& interior = solution.product;
        y(0) = yStart;
        for (Eigen::Index k = 0; k < interior.size(); ++k) {
            y(k + 1) = interior(k);
        }
        y(y.size() - 1) = yEnd;
    }

    // Writes one line "i*h y[i]" per grid point to the file at path and
    // confirms on standard output.  The file is written wherever `> path`
    // would write it, as common/replace_file.hpp describes: a plain file
    // or a new one replaced whole by a rename, any other overwritten in
    // place (and put back on failure); no directory is created.  A file
    // that cannot be written raises std::system_error naming the quoted
    // path, what stood in the way or the state the file is left in, and
    // the system's reason, and no confirmation is written.
    // The records are formatted exactly as the stream in its default state
    // would format them (number_format.hpp), without the stream
    // (profile_records.hpp).
    void Save(std::filesystem::path path) {
        common::replaceFile(path, bvp::profileRecords(y, h), "the profile file");
        std::cout << "Saved: " << path << std::endl;
    }

private:
    // How many threads resize and Inv work on: OMP_NUM_THREADS when it is a
    // positive whole number, as for any OpenMP program, else the cores this
    // process may run on.
    static unsigned workerThreads() {
        return linalg::threadsFromSetting(std::getenv("OMP_NUM_THREADS"), linalg::availableCores());
    }
};
