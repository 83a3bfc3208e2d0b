// The matrix-vector product shared over threads, against Eigen's own.
#include "linalg/product.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Eigen::Index;

TEST(Product, SharedOverThreadsEqualsEigensProduct) {
    // Sizes on both sides of the 256-row share of a thread.
    std::srand(7);
    for (const Index n : {1, 255, 256, 511, 1031}) {
        const Eigen::MatrixXd X = Eigen::MatrixXd::Random(n, n);
        const Eigen::VectorXd v = Eigen::VectorXd::Random(n);
        const Eigen::VectorXd expected = X * v;
        EXPECT_LE((linalg::times(X, v, 2) - expected).cwiseAbs().maxCoeff(), 1e-12 * static_cast<double>(n))
            << "n = " << n;
    }
}

TEST(Product, OfARectangularMatrix) {
    const Eigen::MatrixXd X = Eigen::MatrixXd::Random(700, 3);
    const Eigen::VectorXd v = Eigen::Vector3d(1.0, -2.0, 0.5);
    EXPECT_LE((linalg::times(X, v, 2) - X * v).cwiseAbs().maxCoeff(), 1e-14);
}

}  // namespace
