// Jacobi: the linear boundary-value problem y'' + c*y = 0 on [xStart, xEnd]
// with y(xStart) = yStart and y(xEnd) = yEnd, discretised by second-order
// central differences on a uniform grid of N intervals and solved directly
// through the explicit inverse of the dense system matrix.
//
// Despite the name there is no iteration: the N - 1 interior values come
// from one LU decomposition with partial pivoting, a solve against the
// identity and one matrix-vector product.
//
// Use: construct, set the public fields, resize(N), Init(), Inv(), Save(path).
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(JACOBI_USE_LAPACK)
// LAPACK's LU factorisation with partial pivoting (column-major, 32-bit ints).
extern "C" void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
#endif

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
        A.setZero(interior, interior);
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
        const Eigen::Index last = b.size() - 1;
        h = (xEnd - xStart) / static_cast<double>(b.size() + 1);
        const double diagonal = 2.0 - (c * h) * h;
        const int rows = static_cast<int>(A.rows());
        for (int i = 0; i < rows; ++i) {
            A(i, i) = diagonal;
            if (i > 0) {
                A(i, i - 1) = -1.0;
            }
            if (i < rows - 1) {
                A(i, i + 1) = -1.0;
            }
        }
        // With a single interior point both end values belong to its equation.
        b(0) = (last == 0) ? yStart + yEnd : yStart;
        if (last > 0) {
            b(last) = yEnd;
        }
    }

    // Solves A * interior = b through the full inverse of A and fills y with
    // yStart, the interior values and yEnd.  A singular A raises
    // std::runtime_error and leaves y as it was.
    void Inv() {
        const Eigen::Index n = A.rows();
        if (n == 0 || A.cols() != n || b.size() != n || y.size() != n + 2) {
            throw std::logic_error("Jacobi::Inv: call resize and Init before Inv");
        }
        const Eigen::MatrixXd inverse = inverseOf(A);
        const Eigen::VectorXd interior = inverse * b;
        if (!interior.allFinite()) {
            throw std::runtime_error(
                "Jacobi::Inv: the system matrix is singular to working precision "
                "(the solution overflows)");
        }
        y(0) = yStart;
        const int count = static_cast<int>(interior.size());
        for (int k = 0; k < count; ++k) {
            y(k + 1) = interior(k);
        }
        y(y.size() - 1) = yEnd;
    }

    // The inverse of the square matrix M by LU decomposition with partial
    // pivoting (P M = L U) and a solve against the identity, L U X = P I,
    // done in place on X.  Three matrices of M's size live at once - M, its
    // LU factors and X - and the storage of the factors and of X is claimed
    // before any arithmetic, so a shortage of memory shows before the cubic
    // work starts.  A zero pivot raises std::runtime_error.
    static Eigen::MatrixXd inverseOf(const Eigen::MatrixXd& M) {
        const Eigen::Index n = M.rows();
        Eigen::MatrixXd inverse(n, n);
        Eigen::MatrixXd factors(n, n);
        Eigen::VectorXi rowOf(n);  // P I has a one in row rowOf(i) of column i
        factorise(M, factors, rowOf);

        for (Eigen::Index k = 0; k < n; ++k) {
            if (factors(k, k) == 0.0) {
                throw std::runtime_error("Jacobi::Inv: the system matrix is singular (zero pivot in column " +
                                         std::to_string(k) + " of its LU decomposition)");
            }
        }

        // X = U^-1 L^-1 P.  First L Z = I: Z is lower triangular, so the
        // rows of a column block above its first column stay zero and each
        // block is solved with the trailing part of L only - a third of the
        // work of solving against all of the identity.
        acrossColumns(n, n, [&inverse](Eigen::Index first, Eigen::Index last) {
            inverse.middleCols(first, last - first).setZero();
            for (Eigen::Index j = first; j < last; ++j) {
                inverse(j, j) = 1.0;
            }
        });
        constexpr Eigen::Index blockWidth = 1024;
        for (Eigen::Index j = 0; j < n; j += blockWidth) {
            const Eigen::Index width = std::min(blockWidth, n - j);
            factors.bottomRightCorner(n - j, n - j)
                .triangularView<Eigen::UnitLower>()
                .solveInPlace(inverse.block(j, j, n - j, width));
        }
        // Then U W = Z, and X = W P: column i of X is column rowOf(i) of W.
        factors.triangularView<Eigen::Upper>().solveInPlace(inverse);
        gatherColumns(inverse, rowOf);
        return inverse;
    }

    // Writes one line "i*h y[i]" per grid point to the file at path (created
    // or emptied; no directory is created), closes it and confirms on
    // standard output.  A file that cannot be opened, written or closed raises
    // std::system_error naming the quoted path and the system's reason; no
    // confirmation is written then.
    void Save(std::filesystem::path path) {
        std::ofstream file;
        errno = 0;
        file.open(path, std::ios::out);
        if (!file.is_open()) {
            throw fileError("cannot open the profile file", path);
        }
        for (int i = 0; static_cast<Eigen::Index>(i) < y.size(); ++i) {
            file << static_cast<double>(i) * h << " " << y(i) << '\n';
        }
        if (!file) {
            throw fileError("cannot write the profile file", path);
        }
        file.close();
        if (file.fail()) {
            throw fileError("cannot finish writing the profile file", path);
        }
        std::cout << "Saved: " << path << std::endl;
    }

private:
    // Runs work(first, last) on ranges of [0, columns) spread over the
    // threads the machine offers (OMP_NUM_THREADS, when set, says how many).
    // Used to fill fresh matrices: the first write to each page of memory
    // costs a page fault, and faults taken on all cores at once are done
    // many times sooner than on one.  Matrices under 32 MiB are filled by
    // the calling thread alone.  A thread that cannot be started leaves its
    // range to the calling thread.
    template <typename Work>
    static void acrossColumns(Eigen::Index rows, Eigen::Index columns, Work work) {
        if (rows * columns < (Eigen::Index{1} << 22)) {
            work(0, columns);
            return;
        }
        unsigned threads = std::thread::hardware_concurrency();
        if (const char* omp = std::getenv("OMP_NUM_THREADS")) {
            threads = static_cast<unsigned>(std::max(1L, std::strtol(omp, nullptr, 10)));
        }
        threads = std::clamp(threads, 1U, 64U);
        const Eigen::Index chunk = (columns + threads - 1) / threads;
        std::vector<std::thread> helpers;
        for (Eigen::Index first = chunk; first < columns; first += chunk) {
            const Eigen::Index last = std::min(columns, first + chunk);
            try {
                helpers.emplace_back(work, first, last);
            } catch (const std::system_error&) {
                work(first, last);
            }
        }
        work(0, std::min(chunk, columns));
        for (std::thread& helper : helpers) {
            helper.join();
        }
    }

    // Reorders the columns of X in place so that column i becomes what
    // column source(i) was; source is a permutation.  Follows each cycle of
    // the permutation with one column of scratch.
    static void gatherColumns(Eigen::MatrixXd& X, const Eigen::VectorXi& source) {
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

    // P M = L U with partial (row) pivoting, L unit lower and U upper
    // triangular, both stored in factors; rowOf(i) is the row of P that
    // holds the one of column i.
    static void factorise(const Eigen::MatrixXd& M, Eigen::MatrixXd& factors, Eigen::VectorXi& rowOf) {
        acrossColumns(M.rows(), M.cols(), [&](Eigen::Index first, Eigen::Index last) {
            factors.middleCols(first, last - first) = M.middleCols(first, last - first);
        });
#if defined(JACOBI_USE_LAPACK)
        const Eigen::Index n = M.rows();
        // LAPACK's dgetrf: row k was swapped with row pivots(k) - 1, in turn.
        const int order = static_cast<int>(n);
        Eigen::VectorXi pivots(n);
        int info = 0;
        dgetrf_(&order, &order, factors.data(), &order, pivots.data(), &info);
        if (info < 0) {
            throw std::logic_error("Jacobi::Inv: dgetrf rejected argument " + std::to_string(-info));
        }
        Eigen::VectorXi rowAt = Eigen::VectorXi::LinSpaced(n, 0, order - 1);  // P M row i = M row rowAt(i)
        for (Eigen::Index k = 0; k < n; ++k) {
            std::swap(rowAt(k), rowAt(pivots(k) - 1));
        }
        for (Eigen::Index i = 0; i < n; ++i) {
            rowOf(rowAt(i)) = static_cast<int>(i);
        }
#else
        Eigen::PartialPivLU<Eigen::Ref<Eigen::MatrixXd>> lu(factors);  // factorises in place
        rowOf = lu.permutationP().indices();
#endif
    }

    // The error of a failed file operation: what failed, the path in the
    // quoted form of the confirmation line, and errno's reason when the
    // system gave one.
    static std::system_error fileError(const std::string& what, const std::filesystem::path& path) {
        const int reason = errno != 0 ? errno : EIO;
        std::ostringstream text;
        text << what << ' ' << path;
        return std::system_error(reason, std::generic_category(), text.str());
    }
};
