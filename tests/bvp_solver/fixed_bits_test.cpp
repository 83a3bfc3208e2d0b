// bvp_solver's system, y'' + 200 y = 0 on [0, 1] from 0 to 1, as the Jacobi
// class assembles it on N intervals: the bits of the inverse of its matrix,
// of the inverse's product with the right-hand side and with a vector of
// no zero entry, and of the profile that Inv leaves in y, held to fixed
// digests.  (The right-hand side has one entry that is not zero, so its
// product is one column of the inverse whatever the order of the sums;
// the full vector's shows that order.)  A changed order of
// summation, a fused multiply-add, another pivot or another copy shows
// here against values that do not come from the code under test, in every
// build, with every sweep kernel the processor runs and on several thread
// counts.
//
// How the digests are made: each is the SHA-256 of the doubles as they lie
// in memory (little-endian IEEE binary64, the inverse column by column), as
// coreutils' sha256sum prints it (tests/support/sha256sum.hpp).  They were
// first made by a small program built by hand at -O2 from the sources of
// commit ee7e966; tests/make_fixed_bits.cpp makes them anew, from a build
// of the library's sources of its own (at -O0 without contraction, for the
// processor's baseline), for Init's system at each N (with b, and with
// hashedVector(N - 1) of tests/support/hashed_values.hpp) and Inv's y, and
// prints this file's tables and those of tests/linalg/fixed_bits_test.cpp:
//
//     cmake --build build --target make_fixed_bits && build/tests/make_fixed_bits
//
// This test finds them the same in all four presets (g++ and clang++,
// Release and the sanitizer builds at -O1 -march=native), with both
// kernels and on every thread count below.  They may change only when the
// arithmetic is meant to change (another order of operations or another
// pivoting rule): then check the new results against the independent
// solves of jacobi_test.cpp, replace the digests with those that
// make_fixed_bits prints and say why in the commit.
#include "bvp_solver/Jacobi.hpp"

#include "common/capture_stdout.hpp"
#include "linalg/inverse.hpp"
#include "linalg/tridiagonal_inverse.hpp"
#include "linalg/tridiagonal_lu.hpp"
#include "tests/support/hashed_values.hpp"
#include "tests/support/sha256sum.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::sha256sumOfDoubles;

struct Pinned {
    unsigned long intervals;  // N
    const char* inverse;      // the (N - 1) x (N - 1) inverse
    const char* product;      // the inverse times b, N - 1 entries
    const char* fullProduct;  // the inverse times hashedVector(N - 1)
    const char* profile;      // y after Inv, N + 1 entries
};

// N = 7: one group of 16 columns, partly filled; N = 12: d = 2 - 200/144
// is below 1, so the factorisation interchanges rows; N = 68: two segments
// of 64 columns; N = 1000: 16 segments, more than the threads.
const Pinned pinned[] = {
    {7, "d0d31ecb40919f192628ac1a65418f0d94d7db5e34184c7528bcefabce3df2b6",
     "f749fbe6221a0af3032b045a6580af53c352b411d12615334ca0989073bea4e0",
     "dedbaa985a1f41f0a2ab2d1ec054bfcaa5b0905acf88a2e23958bcba3d4fd3e5",
     "b3efafabfbc12da8a953050643b4038ba68b8d145c75fe3a63feb69b7f105775"},
    {12, "9f89844dc84c85dd08ec2be8f0bf3af85e757c67119b0be1ba40ca0de9605737",
     "803999bb2c6d42ff7c8730d92b36916750b14b2d6aa607dfe24ad1113ff7e570",
     "ea666c378a449b61b1d5c75543e1c4bdf761302321ddfa38a05bcea2e6e5fe2f",
     "eed5bbddc26b8e72aa0089a7c84b6d6946253461395a08a89e7ef100310613ff"},
    {68, "b5f98e7dbc4971610f8c1cbe6d4452811e1baa82308dc9466ad596728047d526",
     "1bb8cb371e9a965a3ce7e83273213e071496e15f3ef6263476dd53ceff83de97",
     "a4df32530e5dc453f52f871f639c1a5e6b7a9e904f24e849b6b1a88714cb3bdb",
     "fb1ac49f5f85d9015eca84cb2fc4df9d07c040ed2f0dee00da61fb428f0e8aac"},
    {1000, "da788982c3dc7fde1602e019e7749bfc7a37ba2f4bdfdb7a4b4b84c6e0d32ffe",
     "cf2791dd1ca8c05c6f8f566cb50e7e8a5feeb60afab90250d82611bd5260303f",
     "bd947db1660721dabdd8fb1ee229258a6315d0de36a615d79bc9db63abe6d68f",
     "c6559fc82150fd4bec4ba63f3ad5f746e1a4941298c10ff510e4a67b9ee89a7d"},
};
// bvp_solver's own size (two 1.15 GB matrices, and seconds of sha256sum for
// each inverse).
const Pinned fullSize{12000, "c73a158089e58c00a3b48b7eb2ee392682d8cf3e3e29d36a5853d27dbf079d15",
                      "14575efc68c654247dc78f5c824dd1f410cef6b6ecaf69a957fe216996b50673",
                      "12af4c71e3b5d1ecc8cf63e9bc5dd26c041bfd2040b6b4bb1c379f0b442a130e",
                      "7a66b7c9ef2a5a0e5cc745e97df01eeb53442b4c7dcb81662a9a84b82d996793"};

// The Jacobi class, announcement kept out of the test's output, with the
// system assembled.
struct Assembled {
    explicit Assembled(unsigned long intervals) {
        solver.c = 200.0;
        solver.resize(intervals);
        solver.Init();
    }
    common::CaptureStdout quiet;
    Jacobi solver;
};

std::string label(const Pinned& p, const char* route, unsigned threads) {
    return "N = " + std::to_string(p.intervals) + ", " + route + ", " + std::to_string(threads) + " threads";
}

// The inverse and the product by the route Inv takes, held to their
// digests; the inverse is returned, for the sweeps' to be held to its bits.
Eigen::MatrixXd expectInverseAndProduct(const Pinned& p, const Jacobi& s, unsigned threads) {
    linalg::InverseAndProduct result = linalg::inverseAndProduct(s.A, s.b, threads);
    EXPECT_EQ(sha256sumOfDoubles(result.inverse.data(), result.inverse.size()), p.inverse)
        << label(p, "inverseAndProduct", threads);
    EXPECT_EQ(sha256sumOfDoubles(result.product.data(), result.product.size()), p.product)
        << label(p, "inverseAndProduct", threads);
    return std::move(result.inverse);
}

// The inverse and the product by one sweep kernel called directly: the
// inverse bit for bit the one whose digest was just checked (so it too has
// the pinned bits, without a second digest, which takes seconds at the
// full size), the product held to its digest.
void expectSweeps(const Pinned& p, const Jacobi& s, linalg::SweepKernel kernel, unsigned threads,
                  const Eigen::MatrixXd& inverse) {
    const linalg::TridiagonalLU lu(s.A);
    Eigen::MatrixXd X(s.A.rows(), s.A.cols());
    const Eigen::VectorXd product =
        linalg::fillInverseAndProduct(lu, test_support::hashedVector(s.b.size()), X, threads, kernel);
    const char* name = kernel == linalg::SweepKernel::avx2 ? "the AVX2 sweeps" : "the portable sweeps";
    EXPECT_TRUE(X.size() == inverse.size() &&
                std::memcmp(X.data(), inverse.data(), static_cast<std::size_t>(X.size()) * sizeof(double)) == 0)
        << label(p, name, threads) << ": the inverse's bits are not inverseAndProduct's, " << p.inverse;
    EXPECT_EQ(sha256sumOfDoubles(product.data(), product.size()), p.fullProduct) << label(p, name, threads);
}

// Inv on `threads` threads, as OMP_NUM_THREADS tells the class.
void expectProfile(const Pinned& p, Jacobi& s, unsigned threads) {
    const char* saved = std::getenv("OMP_NUM_THREADS");
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    s.Inv();
    if (before) {
        setenv("OMP_NUM_THREADS", before->c_str(), 1);
    } else {
        unsetenv("OMP_NUM_THREADS");
    }
    EXPECT_EQ(sha256sumOfDoubles(s.y.data(), s.y.size()), p.profile) << label(p, "Jacobi::Inv", threads);
}

std::vector<linalg::SweepKernel> kernels() {
    std::vector<linalg::SweepKernel> runnable{linalg::SweepKernel::portable};
    if (linalg::canRun(linalg::SweepKernel::avx2)) {
        runnable.push_back(linalg::SweepKernel::avx2);
    }
    return runnable;
}

TEST(FixedBits, TheInverseProductAndProfileOfTheSystemAtSmallSizes) {
    for (const Pinned& p : pinned) {
        Assembled a(p.intervals);
        for (const unsigned threads : {1U, 2U, 3U, 7U}) {
            const Eigen::MatrixXd inverse = expectInverseAndProduct(p, a.solver, threads);
            for (const linalg::SweepKernel kernel : kernels()) {
                expectSweeps(p, a.solver, kernel, threads, inverse);
            }
            expectProfile(p, a.solver, threads);
        }
    }
}

TEST(FixedBits, TheInverseProductAndProfileOfTheSystemAtTheFullSize) {
    Assembled a(fullSize.intervals);
    {
        const Eigen::MatrixXd inverse = expectInverseAndProduct(fullSize, a.solver, 1);
        expectSweeps(fullSize, a.solver, linalg::SweepKernel::portable, 5, inverse);
    }
    expectProfile(fullSize, a.solver, 3);
}

}  // namespace
