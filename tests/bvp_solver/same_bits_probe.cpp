// Prints, as the bit patterns of the doubles, what the kernels compute for
// fixed inputs: the Jacobi class's solve of a fixed system, a tridiagonal
// factorisation that pivots and a column of its inverse, a dense product
// and a dense inverse.  Built twice, with the project's flags and with an
// includer's most aggressive ones (-O3 -march=native -ffp-contract=fast):
// the two must print the same bytes, and neither may crash, since the
// library promises its bits and its interface whatever the includer's
// flags.
#include "bvp_solver/Jacobi.hpp"
#include "common/capture_stdout.hpp"
#include "linalg/inverse.hpp"
#include "linalg/product.hpp"
#include "linalg/tridiagonal_lu.hpp"

#include <Eigen/Core>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void print(const char* what, const Eigen::VectorXd& values) {
    std::printf("%s", what);
    for (const double value : values) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        std::printf(" %016llx", static_cast<unsigned long long>(bits));
    }
    std::printf("\n");
}

// A deterministic dense matrix with no zero entries.
Eigen::MatrixXd dense(Eigen::Index n) {
    Eigen::MatrixXd M(n, n);
    for (Eigen::Index j = 0; j < n; ++j) {
        for (Eigen::Index i = 0; i < n; ++i) {
            M(i, j) = 1.0 / static_cast<double>(i + 2 * j + 1) + (i == j ? 3.0 : 0.0);
        }
    }
    return M;
}

}  // namespace

int main() {
    {
        // The system of y'' + c y = 0 on 2000 intervals, with a diagonal
        // written as a literal so that no arithmetic of this file enters.
        const common::CaptureStdout quiet;
        Jacobi solver;
        solver.resize(2000);
        const Eigen::Index n = solver.A.rows();
        for (Eigen::Index i = 0; i < n; ++i) {
            solver.A(i, i) = 1.99995;
            if (i > 0) {
                solver.A(i, i - 1) = -1.0;
                solver.A(i - 1, i) = -1.0;
            }
        }
        solver.b(n - 1) = 1.0;
        solver.Inv();
        print("jacobi", solver.y);
    }

    // A tridiagonal matrix whose small diagonal makes every step interchange.
    // Every input is one division or one sum, which no compiler can fuse:
    // the inputs are the same to the bit in both builds.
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

    const Eigen::MatrixXd M = dense(300);
    Eigen::VectorXd v(300);
    for (Eigen::Index i = 0; i < v.size(); ++i) {
        v(i) = 1.0 / static_cast<double>(i + 1) - 0.5;
    }
    print("product", linalg::times(M, v, 3));
    print("dense", linalg::inverseAndProduct(M, v, 3).product);
    return 0;
}
