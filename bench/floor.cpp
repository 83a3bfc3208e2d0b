// The floor under bvp_solver: a plain program that does only what any
// program forming and using an explicit inverse of this size must do.
//
//   build/bench/floor OUTPUT_FILE
//
//   1. allocate one (N-1) x (N-1) matrix of doubles (N from problem.hpp);
//   2. write every entry on all cores (the first touch of fresh memory,
//      with huge pages asked for);
//   3. read the matrix once for its product with a vector;
//   4. write N + 1 short lines "x y" to OUTPUT_FILE.
//
// No arithmetic beyond that, no check of any structure, no care for the
// file beyond writing it: whatever bvp_solver spends above this is its own.
#include "bench/arguments.hpp"
#include "bvp_solver/problem.hpp"
#include "linalg/dense_storage.hpp"
#include "linalg/parallel.hpp"
#include "linalg/product.hpp"

#include <Eigen/Core>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (const auto stop = bench::readArguments(
            argc, argv, "Writes and reads a matrix of the inverse's size and writes the profile's lines: the floor.")) {
        return *stop;
    }
    const auto n = static_cast<Eigen::Index>(bvp::problem.intervals - 1);
    // As many threads as bvp_solver takes.
    const unsigned threads = linalg::threadsFromSetting(std::getenv("OMP_NUM_THREADS"), linalg::availableCores());
    Eigen::VectorXd v = Eigen::VectorXd::Zero(n);
    v(n - 1) = 1.0;
    Eigen::VectorXd product;
    {
        Eigen::MatrixXd X(n, n);
        linalg::preferHugePages(X);
        linalg::forEachRange(
            n, 64,
            [&X](Eigen::Index first, Eigen::Index last) {
                for (Eigen::Index j = first; j < last; ++j) {
                    X.col(j).setConstant(1.0 / static_cast<double>(j + 1));
                }
            },
            threads);
        product = linalg::times(X, v, threads);
    }

    std::string lines;
    lines.reserve(static_cast<std::size_t>(n + 2) * 32);
    char number[32];
    const double h = 1.0 / static_cast<double>(n + 1);
    for (Eigen::Index i = 0; i < n + 2; ++i) {
        const double y = i == 0 || i == n + 1 ? static_cast<double>(i / (n + 1)) : product(i - 1);
        auto end =
            std::to_chars(number, number + sizeof number, static_cast<double>(i) * h, std::chars_format::general, 6)
                .ptr;
        lines.append(number, end).push_back(' ');
        end = std::to_chars(number, number + sizeof number, y, std::chars_format::general, 6).ptr;
        lines.append(number, end).push_back('\n');
    }
    std::FILE* file = std::fopen(argv[1], "w");
    if (file == nullptr || std::fwrite(lines.data(), 1, lines.size(), file) != lines.size() || std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
