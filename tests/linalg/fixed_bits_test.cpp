// The kernels' bits on matrices and vectors of hashed values
// (tests/support/hashed_values.hpp), held to fixed digests: a tridiagonal
// matrix whose factorisation interchanges rows at every step, the dense
// route of the inverse, and the row-block product, each on several thread
// counts.  bvp_solver's own system is pinned in
// tests/bvp_solver/fixed_bits_test.cpp, which says how the digests are made
// (these by the same program, on these inputs:
// `cmake --build build --target make_fixed_bits && build/tests/make_fixed_bits`)
// and when they may change.
//
// The dense route is pinned only below order 48.  From 48 on, Eigen's
// blocked products (in the factorisation, the triangular solves and
// products of the in-place inverse) cut their sums into blocks sized from
// the processor's cache sizes, which it reads at run time
// (GeneralBlockPanelKernel.h returns before reading them only while every
// dimension of a product is below 48): there the bits follow the machine,
// and what the suite can hold them to is only another build's on the same
// machine (same_bits_test.cpp).  The test sets Eigen's cache sizes to
// several machines' to show that below 48 they do not matter.
#include "linalg/inverse.hpp"
#include "linalg/product.hpp"
#include "tests/support/hashed_values.hpp"
#include "tests/support/sha256sum.hpp"

#include <Eigen/Core>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using test_support::hashedDenseMatrix;
using test_support::hashedVector;
using test_support::sha256sumOfDoubles;

struct Pinned {
    Eigen::Index order;
    const char* inverse;  // column by column
    const char* product;  // the inverse times hashedVector(order)
};

void expectPinned(const Pinned& p, const Eigen::MatrixXd& M, unsigned threads, const std::string& what) {
    const linalg::InverseAndProduct result = linalg::inverseAndProduct(M, hashedVector(p.order), threads);
    EXPECT_EQ(sha256sumOfDoubles(result.inverse.data(), result.inverse.size()), p.inverse) << what;
    EXPECT_EQ(sha256sumOfDoubles(result.product.data(), result.product.size()), p.product) << what;
}

TEST(FixedBits, APivotingTridiagonalInverse) {
    const Pinned pinned[] = {
        {40, "7c0b2d2f2501c6159bb7090f587add1f8799f96c4d76d4e4082d9dc6476b5870",
         "88d5da0f35806f9434abd9598cea3fdb80ab19783a2c0a7f5ce16862de4954ad"},
        {1000, "544f7ae5a9193f4436714522634bfab031a0d72e37863a9a7fd8621e45f9d43c",
         "00ac563b04a8e4d83d8d4e26f82d67ae482565f829874efb586a1a5d37e8d144"},
    };
    for (const Pinned& p : pinned) {
        const Eigen::MatrixXd T = test_support::hashedPivotingTridiagonal(p.order);
        for (const unsigned threads : {1U, 3U, 7U}) {
            expectPinned(p, T, threads,
                         "order " + std::to_string(p.order) + ", " + std::to_string(threads) + " threads");
        }
    }
}

TEST(FixedBits, TheDenseRouteBelowEigensBlockingWhateverTheCacheSizes) {
    const Pinned pinned[] = {
        {40, "c16d2934019e00deb0f1c730edb9af72d1d19606a3867bed4ebadb54f327c75d",
         "2cc8dd31ec82af1c991db89c190ca46e67d9cd2f7e5041da00031a7bf2e53f48"},
        {47, "db9b8c1f8558acbd67e57094bff68e15cff2ce832e0143f54322204fb945efc3",
         "4f2314f16db484e5cc682baddc6ec06dd8869b69c30d88fae24234fdce580051"},
    };
    // L1, L2, L3 in bytes: this processor's, Eigen's defaults for x86 and
    // for other processors, and a large server's.
    const std::ptrdiff_t l1 = Eigen::l1CacheSize();
    const std::ptrdiff_t l2 = Eigen::l2CacheSize();
    const std::ptrdiff_t l3 = Eigen::l3CacheSize();
    const std::ptrdiff_t caches[][3] = {
        {l1, l2, l3}, {32 << 10, 256 << 10, 2 << 20}, {16 << 10, 512 << 10, 512 << 10}, {48 << 10, 2 << 20, 256 << 20}};
    for (const auto& cache : caches) {
        Eigen::setCpuCacheSizes(cache[0], cache[1], cache[2]);
        for (const Pinned& p : pinned) {
            expectPinned(p, hashedDenseMatrix(p.order), 2,
                         "order " + std::to_string(p.order) + ", L1 " + std::to_string(cache[0]) + " bytes");
        }
    }
    Eigen::setCpuCacheSizes(l1, l2, l3);
}

TEST(FixedBits, TheRowBlockProduct) {
    // Eigen's matrix-vector product blocks its columns by the matrix's size
    // alone, not by the caches.
    const struct {
        Eigen::Index order;
        const char* product;
    } pinned[] = {
        {1025, "8988225ea69a6df05b08157404dc4d23860625c7a30305a3b5d4bd3351213707"},
        {3001, "103e6defbb8edf3613d94d0f4530cd2a4c949af77c7fd4a83c1edddbbbfbbd44"},
    };
    for (const auto& p : pinned) {
        const Eigen::MatrixXd M = hashedDenseMatrix(p.order);
        for (const unsigned threads : {1U, 2U, 5U}) {
            const Eigen::VectorXd product = linalg::times(M, hashedVector(p.order), threads);
            EXPECT_EQ(sha256sumOfDoubles(product.data(), product.size()), p.product)
                << "order " << p.order << ", " << threads << " threads";
        }
    }
}

}  // namespace
