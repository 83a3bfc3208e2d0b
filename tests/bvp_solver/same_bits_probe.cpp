// Prints, as the bit patterns of the doubles, what the Jacobi class and the
// kernels compute for fixed inputs:
//   - Init and Inv of y'' + 200 y = 0 on [0, 1] for N = 7 ... 68 (the
//     diagonal 2 - (c h) h and the profile; a singular system says so);
//   - a profile of subnormal values (yEnd = 1e-310) and the inverse of
//     1e308 times the identity, whose entries are subnormal;
//   - a tridiagonal factorisation that pivots and a column of its inverse;
//   - the row-block product of dense matrices of order 1025, 2049 and 3001
//     and the dense route of the inverse, each on 1 to 7 threads.
// It is built as several includers (the project's flags, -O2 and -O3 with
// -march=native, a link with -ffast-math) and once, with its library, at
// -O0 without contraction: every build must print the same bytes, since the
// library promises its bits whatever the includer's flags, the thread count
// and the processor path.
#include "bvp_solver/Jacobi.hpp"
#include "common/capture_stdout.hpp"
#include "linalg/inverse.hpp"
#include "linalg/product.hpp"
#include "linalg/tridiagonal_lu.hpp"

#include <Eigen/Core>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

std::uint64_t bitsOf(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void print(const char* what, const Eigen::VectorXd& values) {
    std::printf("%s", what);
    for (const double value : values) {
        std::printf(" %016llx", static_cast<unsigned long long>(bitsOf(value)));
    }
    std::printf("\n");
}

// One line for a long vector: its size and the FNV-1a hash of its bits.
void printDigest(const char* what, Eigen::Index n, unsigned threads, const Eigen::VectorXd& values) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const double value : values) {
        hash = (hash ^ bitsOf(value)) * 1099511628211ULL;
    }
    std::printf("%s n=%td threads=%u size=%td fnv=%016llx\n", what, n, threads, values.size(),
                static_cast<unsigned long long>(hash));
}

// A deterministic dense matrix with no zero entries; each entry is one
// division and one sum, which no compiler can fuse, so the inputs are the
// same to the bit in every build.
Eigen::MatrixXd dense(Eigen::Index n) {
    Eigen::MatrixXd M(n, n);
    for (Eigen::Index j = 0; j < n; ++j) {
        for (Eigen::Index i = 0; i < n; ++i) {
            M(i, j) = 1.0 / static_cast<double>(i + 2 * j + 1) + (i == j ? 3.0 : 0.0);
        }
    }
    return M;
}

Eigen::VectorXd vector(Eigen::Index n) {
    Eigen::VectorXd v(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        v(i) = 1.0 / static_cast<double>(i + 1) - 0.5;
    }
    return v;
}

void solveAndPrint(unsigned long N, double yEnd) {
    const common::CaptureStdout quiet;
    Jacobi solver;
    solver.c = 200.0;
    solver.yEnd = yEnd;
    solver.resize(N);
    solver.Init();
    std::printf("N=%lu h %016llx diagonal %016llx\n", N, static_cast<unsigned long long>(bitsOf(solver.h)),
                static_cast<unsigned long long>(bitsOf(solver.A(0, 0))));
    try {
        solver.Inv();
        print("  y", solver.y);
    } catch (const std::exception& error) {
        std::printf("  %s\n", error.what());
    }
}

}  // namespace

int main() {
    for (unsigned long N = 7; N <= 68; ++N) {
        solveAndPrint(N, 1.0);
    }
    solveAndPrint(68, 1e-310);
    print("inverse of 1e308 I", linalg::inverseOf(Eigen::MatrixXd::Identity(4, 4) * 1e308, 2).diagonal());

    // A tridiagonal matrix whose small diagonal makes every step interchange.
    Eigen::MatrixXd T = Eigen::MatrixXd::Zero(40, 40);
    for (Eigen::Index i = 0; i < 40; ++i) {
        T(i, i) = 1.0 / static_cast<double>(i + 10);
        if (i > 0) {
            T(i, i - 1) = 1.0 + 1.0 / static_cast<double>(i);
            T(i - 1, i) = -0.7;
        }
    }
    const linalg::TridiagonalLU lu(T);
    print("dl", lu.dl);
    print("d", lu.d);
    print("du", lu.du);
    print("du2", lu.du2);
    Eigen::VectorXd column(40);
    lu.solveIdentityColumn(0, column.data());
    print("column", column);

    for (const Eigen::Index n : {1025, 2049, 3001}) {
        const Eigen::MatrixXd M = dense(n);
        const Eigen::VectorXd v = vector(n);
        for (unsigned threads = 1; threads <= 7; ++threads) {
            printDigest("product", n, threads, linalg::times(M, v, threads));
        }
    }
    const Eigen::MatrixXd M = dense(300);
    const Eigen::VectorXd v = vector(300);
    for (unsigned threads = 1; threads <= 7; ++threads) {
        const linalg::InverseAndProduct result = linalg::inverseAndProduct(M, v, threads);
        printDigest("dense inverse", 300, threads, result.inverse.reshaped());
        printDigest("dense product", 300, threads, result.product);
    }
    return 0;
}
