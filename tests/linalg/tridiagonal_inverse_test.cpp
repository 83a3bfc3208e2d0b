// The vectorised column sweeps with the product fused in, against the
// scalar sweeps column for column (to the bit: both do the same IEEE
// operations in the same order) and against Eigen's product, for every
// kernel this processor runs and at sizes that are not multiples of the 16
// columns solved together.
#include "linalg/tridiagonal_inverse.hpp"

#include "linalg/product.hpp"
#include "matrices.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using namespace test_matrices;

std::vector<linalg::SweepKernel> kernelsHere() {
    std::vector<linalg::SweepKernel> kernels{linalg::SweepKernel::portable};
    // The portable kernel is listed first and unconditionally; avx2 is added only after asking,
    // since a processor without those instructions would stop the program at the first of them.
    if (linalg::canRun(linalg::SweepKernel::avx2)) {
        kernels.push_back(linalg::SweepKernel::avx2);
    }
    return kernels;
}

std::string nameOf(linalg::SweepKernel kernel) { return kernel == linalg::SweepKernel::avx2 ? "avx2" : "portable"; }

std::vector<NamedMatrix> casesOfAllSizes() {
    std::vector<NamedMatrix> cases = tridiagonalCases();
    std::srand(16);
    // The sizes lie at and next to multiples of 16 and 64, so that both full groups of columns and
    // leftovers of different widths occur.
    for (const Index n : {2, 15, 16, 17, 31, 33, 63, 64, 65, 100, 130}) {
        cases.push_back({"random " + std::to_string(n), randomTridiagonal(n)});
        // The second argument is one more than the order of the matrix: n + 1 gives n rows, just
        // as 10 gives order 9 further down.
        cases.push_back({"the program's, " + std::to_string(n), centralDifferences(200.0, n + 1)});
    }
    cases.push_back({"zero diagonal 64", zeroDiagonal(64)});
    cases.push_back({"tied pivots 47", tiedPivots(47)});
    return cases;
}

TEST(TridiagonalInverse, EachColumnIsTheScalarSweepsToTheBit) {
    for (const auto& [name, M] : casesOfAllSizes()) {
        const linalg::TridiagonalLU lu(M);
        // A zero pivot would bring divisions by zero into the sweeps, and a NaN compares unequal
        // even to itself, so the comparison below needs a factorisation without one.
        ASSERT_EQ(lu.zeroPivot(), -1) << name;
        const Index n = lu.size();
        MatrixXd expected(n, n);
        for (Index j = 0; j < n; ++j) {
            // Eigen stores a matrix by columns, so the sweep can write its n values straight into
            // column j.
            lu.solveIdentityColumn(j, expected.col(j).data());
        }
        for (const linalg::SweepKernel kernel : kernelsHere()) {
            // An entry that the kernel skipped would still be 7 and differ from the scalar result.
            // The vector is zero because only X is looked at here.
            MatrixXd X = MatrixXd::Constant(n, n, 7.0);  // every entry overwritten
            (void)linalg::fillInverseAndProduct(lu, VectorXd::Zero(n), X, 3, kernel);
            for (Index j = 0; j < n; ++j) {
                ASSERT_TRUE((X.col(j).array() == expected.col(j).array()).all())
                    << name << ", " << nameOf(kernel) << ", column " << j;
            }
        }
    }
}

TEST(TridiagonalInverse, TheProductAgreesWithEigensProductOfTheInverse) {
    std::srand(17);
    for (const auto& [name, M] : casesOfAllSizes()) {
        const linalg::TridiagonalLU lu(M);
        const Index n = lu.size();
        const VectorXd v = VectorXd::Random(n);
        for (const linalg::SweepKernel kernel : kernelsHere()) {
            MatrixXd X(n, n);
            const VectorXd product = linalg::fillInverseAndProduct(lu, v, X, 2, kernel);
            // The reference multiplies the very X that was just filled, so an error in the inverse
            // does not show here; only the product formed along the way is tested.
            const VectorXd expected = linalg::times(X, v, 2);
            // No entry of X * v can exceed the largest magnitude in X times the sum of |v|. The
            // tolerance follows this bound and not the result, which may be small through
            // cancellation.
            const double scale = largest(X) * v.cwiseAbs().sum();
            EXPECT_LE((product - expected).cwiseAbs().maxCoeff(), 1e-14 * scale) << name << ", " << nameOf(kernel);
        }
    }
}

TEST(TridiagonalInverse, TheBitsDoNotDependOnTheThreadCountOrTheKernel) {
    // 1000 columns make 16 segments, shared out differently by each count.
    const MatrixXd M = centralDifferences(200.0, 1001);
    const linalg::TridiagonalLU lu(M);
    std::srand(18);
    const VectorXd v = VectorXd::Random(lu.size());
    MatrixXd first(lu.size(), lu.size());
    // The reference is the plainest route, one thread and the portable kernel; every other
    // combination has to reproduce it.
    const VectorXd firstProduct = linalg::fillInverseAndProduct(lu, v, first, 1, linalg::SweepKernel::portable);
    for (const linalg::SweepKernel kernel : kernelsHere()) {
        // With 16 segments, 3 and 7 threads cannot share evenly, 16 is one segment for each
        // thread, and 40 is more threads than there are segments.
        for (const unsigned threads : {1U, 2U, 3U, 7U, 16U, 40U}) {
            MatrixXd X(lu.size(), lu.size());
            const VectorXd product = linalg::fillInverseAndProduct(lu, v, X, threads, kernel);
            EXPECT_TRUE((X.array() == first.array()).all()) << nameOf(kernel) << ", " << threads << " threads";
            // Floating-point addition is not associative, so exact equality holds only if the
            // partial sums are added in the same order for every thread count.
            EXPECT_TRUE((product.array() == firstProduct.array()).all())
                << nameOf(kernel) << ", " << threads << " threads";
        }
    }
}

TEST(TridiagonalInverse, RefusesAMatrixOrVectorOfAnotherSizeAndWritesNothing) {
    const linalg::TridiagonalLU lu(centralDifferences(200.0, 10));  // order 9
    // Each case has one wrong size: the entries of v, then the rows of X, then its columns.
    const struct {
        Index rows;
        Index columns;
        Index entries;
        const char* message;
    } cases[] = {
        {9, 9, 8, "fillInverseAndProduct: the factorisation is of order 9, but X is 9 x 9 and v has 8 entries"},
        {8, 9, 9, "fillInverseAndProduct: the factorisation is of order 9, but X is 8 x 9 and v has 9 entries"},
        {9, 10, 9, "fillInverseAndProduct: the factorisation is of order 9, but X is 9 x 10 and v has 9 entries"},
    };
    for (const auto& tc : cases) {
        MatrixXd X = MatrixXd::Constant(tc.rows, tc.columns, 7.0);
        try {
            (void)linalg::fillInverseAndProduct(lu, VectorXd::Ones(tc.entries), X, 2);
            // Reached only if nothing was thrown. It records the failure without leaving the
            // function, so X is still checked afterwards.
            ADD_FAILURE() << tc.message;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), tc.message);
        }
        // The sizes must be checked before the first write: a partly filled X would no longer be 7
        // throughout.
        EXPECT_TRUE((X.array() == 7.0).all()) << tc.message << ": X untouched";
    }
}

TEST(TridiagonalInverse, AnEmptyMatrixHasAnEmptyProduct) {
    const linalg::TridiagonalLU lu(MatrixXd(0, 0));
    MatrixXd X(0, 0);
    // With order 0 there is no column to solve and no segment to add, and the call must return an
    // empty vector instead of throwing.
    EXPECT_EQ(linalg::fillInverseAndProduct(lu, VectorXd(0), X, 2).size(), 0);
}

}  // namespace
