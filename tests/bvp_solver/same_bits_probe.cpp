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
// -march=native, the modes that linalg accepts, x87 arithmetic, clang's
// unannounced modes, a link with -ffast-math) and once, with its library, at -O0 without
// contraction: every build must print the same bytes, since the library
// promises its bits whatever the includer's flags, the thread count and
// the processor path.
//
// The inputs are the same in every build because the probe computes none
// of them: the constants above, and matrices and vectors whose entries are
// made from the bits of a hash, with no floating-point operation
// (tests/support/hashed_values.hpp).  That matters under x87 arithmetic
// (-mfpmath=387 or sse,387), where g++ evaluates an expression such as
// 1.0 / k + 3.0 in the 80-bit registers and rounds it to double once,
// where SSE2 rounds each operation: inputs computed so differ from the
// reference build's in many entries, and so does every product and
// inverse made from them (the dense matrices and vectors this probe once
// computed so changed many of its lines).
// The library's own results do not differ under x87: its sources are
// compiled for SSE2 whatever the includer chooses, the Jacobi class hands
// every operation on its numbers to them, and doubles cross the calls in
// SSE registers.
#include "bvp_solver/Jacobi.hpp"
#include "common/capture_stdout.hpp"
#include "linalg/inverse.hpp"
#include "linalg/product.hpp"
#include "linalg/tridiagonal_lu.hpp"
#include "tests/support/hashed_values.hpp"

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

    const linalg::TridiagonalLU lu(test_support::hashedPivotingTridiagonal(40));
    int interchanges = 0;
    for (Eigen::Index i = 0; i + 1 < lu.size(); ++i) {
        interchanges += lu.interchanged(i) ? 1 : 0;
    }
    std::printf("interchanges %d of %td\n", interchanges, lu.size() - 1);
    print("dl", lu.dl);
    print("d", lu.d);
    print("du", lu.du);
    print("du2", lu.du2);
    Eigen::VectorXd column(40);
    lu.solveIdentityColumn(0, column.data());
    print("column", column);

    for (const Eigen::Index n : {1025, 2049, 3001}) {
        const Eigen::MatrixXd M = test_support::hashedDenseMatrix(n);
        const Eigen::VectorXd v = test_support::hashedVector(n);
        for (unsigned threads = 1; threads <= 7; ++threads) {
            printDigest("product", n, threads, linalg::times(M, v, threads));
        }
    }
    const Eigen::MatrixXd M = test_support::hashedDenseMatrix(300);
    const Eigen::VectorXd v = test_support::hashedVector(300);
    for (unsigned threads = 1; threads <= 7; ++threads) {
        const linalg::InverseAndProduct result = linalg::inverseAndProduct(M, v, threads);
        printDigest("dense inverse", 300, threads, result.inverse.reshaped());
        printDigest("dense product", 300, threads, result.product);
    }
    return 0;
}
