// Makes the fixed digests of tests/linalg/fixed_bits_test.cpp and
// tests/bvp_solver/fixed_bits_test.cpp, from a build of its own of the
// library's sources: linalg_reference, at -O0 without contraction for the
// processor's baseline (tests/CMakeLists.txt), as this program is.  It
// prints each table of the tests as their source holds it, for the same
// inputs, orders and results, with the digests that sha256sum gives for
// the doubles as they lie in memory (tests/support/sha256sum.hpp):
//
//     cmake --build build --target make_fixed_bits && build/tests/make_fixed_bits
//
// (in a build without the sanitizers; most of its time goes to bvp_solver's
// full size).
#include "bvp_solver/Jacobi.hpp"
#include "common/capture_stdout.hpp"
#include "linalg/inverse.hpp"
#include "linalg/product.hpp"
#include "linalg/tridiagonal_inverse.hpp"
#include "linalg/tridiagonal_lu.hpp"
#include "tests/support/hashed_values.hpp"
#include "tests/support/sha256sum.hpp"

#include <Eigen/Core>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

using test_support::hashedVector;

std::string digest(const Eigen::MatrixXd& values) {
    return test_support::sha256sumOfDoubles(values.data(), values.size());
}

// One entry {order, "inverse", "product"} of the kernels' tables.
void printInverseAndProduct(Eigen::Index order, const Eigen::MatrixXd& M, unsigned threads) {
    const linalg::InverseAndProduct result = linalg::inverseAndProduct(M, hashedVector(order), threads);
    std::printf("        {%td, \"%s\",\n         \"%s\"},\n", order, digest(result.inverse).c_str(),
                digest(result.product).c_str());
}

// One entry {N, "inverse", "product", "fullProduct", "profile"} of the
// table of bvp_solver's system, as the Jacobi class assembles and solves it.
void printSystem(unsigned long intervals) {
    const common::CaptureStdout quiet;  // the class's announcement
    Jacobi solver;
    solver.c = 200.0;
    solver.resize(intervals);
    solver.Init();
    const linalg::InverseAndProduct result = linalg::inverseAndProduct(solver.A, solver.b, 1);
    const linalg::TridiagonalLU lu(solver.A);
    Eigen::MatrixXd X(solver.A.rows(), solver.A.cols());
    const Eigen::VectorXd fullProduct =
        linalg::fillInverseAndProduct(lu, hashedVector(solver.b.size()), X, 1, linalg::SweepKernel::portable);
    solver.Inv();
    std::printf("    {%lu, \"%s\",\n     \"%s\",\n     \"%s\",\n     \"%s\"},\n", intervals,
                digest(result.inverse).c_str(), digest(result.product).c_str(), digest(fullProduct).c_str(),
                digest(solver.y).c_str());
}

// Each table of the tests, as their sources hold it.
void printTables() {
    std::printf("tests/linalg/fixed_bits_test.cpp\n  APivotingTridiagonalInverse:\n");
    for (const Eigen::Index order : {40, 1000}) {
        printInverseAndProduct(order, test_support::hashedPivotingTridiagonal(order), 1);
    }
    std::printf("  TheDenseRouteBelowEigensBlockingWhateverTheCacheSizes:\n");
    for (const Eigen::Index order : {40, 47}) {
        printInverseAndProduct(order, test_support::hashedDenseMatrix(order), 2);
    }
    std::printf("  TheRowBlockProduct:\n");
    for (const Eigen::Index order : {1025, 3001}) {
        const Eigen::VectorXd product = linalg::times(test_support::hashedDenseMatrix(order), hashedVector(order), 1);
        std::printf("        {%td, \"%s\"},\n", order, digest(product).c_str());
    }
    std::printf("tests/bvp_solver/fixed_bits_test.cpp\n  pinned:\n");
    for (const unsigned long intervals : {7UL, 12UL, 68UL, 1000UL}) {
        printSystem(intervals);
    }
    std::printf("  fullSize:\n");
    printSystem(12000);
}

}  // namespace

int main() {
    try {
        printTables();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_fixed_bits: %s\n", error.what());
        return 1;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::perror("make_fixed_bits: cannot write to standard output");
        return 1;
    }
    return 0;
}
