// How long each phase of bvp_solver's run takes, measured in one process
// that takes the Jacobi class through the program's steps one by one.
//
//   build/bench/phases OUTPUT_FILE
//
// Prints one line of milliseconds:
//   resize=... init=... check=... inverse=... product=... save=... exit=... total=...
//     resize   Jacobi::resize: the matrix and vectors, the band's pages
//     init     Jacobi::Init: the assembly
//     check    the structure check of the system matrix (linalg::isTridiagonal)
//     inverse  the factorisation and the full inverse, with the product
//              added up on the way (so product is 0: there is no pass of
//              its own)
//     product  the product with b
//     save     Jacobi::Save of the profile to OUTPUT_FILE, flushed to the disk
//     exit     freeing the inverse and the system matrix
//     total    all of them
// Inv's own steps are taken here one at a time, as linalg::inverseAndProduct
// takes them, and the profile is written from their result.  What the whole
// process costs beyond these (starting, loading, ending) is what a timing of
// bvp_solver itself shows above `total`.
#include "Jacobi.hpp"
#include "capture_stdout.hpp"
#include "problem.hpp"

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds since `mark`, which moves on to now.
double lap(Clock::time_point& mark) {
    const Clock::time_point now = Clock::now();
    const double milliseconds = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
    return milliseconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    const Clock::time_point start = Clock::now();
    Clock::time_point mark = start;
    double resize = 0, init = 0, check = 0, inverse = 0, product = 0, save = 0, exit = 0;
    {
        const common::CaptureStdout quiet;  // the announcement and the confirmation
        auto solver = std::make_unique<Jacobi>();
        solver->c = bvp::problem.c;
        lap(mark);
        solver->resize(bvp::problem.intervals);
        resize = lap(mark);
        solver->Init();
        init = lap(mark);

        const Eigen::MatrixXd& A = solver->A;
        if (!linalg::isTridiagonal(A)) {
            std::fprintf(stderr, "phases: the system matrix is not tridiagonal\n");
            return 1;
        }
        check = lap(mark);
        {
            linalg::InverseAndProduct solved{Eigen::MatrixXd(A.rows(), A.rows()), Eigen::VectorXd()};
            const linalg::TridiagonalLU lu(A);
            linalg::preferHugePages(solved.inverse);
            solved.product = linalg::inverseAndProduct(lu, solver->b, solved.inverse);
            inverse = lap(mark);
            Eigen::VectorXd& y = solver->y;
            y(0) = solver->yStart;
            y.segment(1, solved.product.size()) = solved.product;
            y(y.size() - 1) = solver->yEnd;
            product = lap(mark);
            solved.inverse.resize(0, 0);
            exit = lap(mark);
        }
        solver->Save(argv[1]);
        save = lap(mark);
        solver.reset();
        exit += lap(mark);
    }
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("resize=%.2f init=%.2f check=%.2f inverse=%.2f product=%.2f save=%.2f exit=%.2f total=%.2f\n", resize,
                init, check, inverse, product, save, exit, total);
    return 0;
}
