// Prints bvp_solver's compiled-in problem and where it writes its profile,
// one "name=value" line each, for the scripts that must not restate them:
//
//     c=200
//     intervals=12000
//     x_start=0  x_end=1  y_start=0  y_end=1   (one per line)
//     interior=11999
//     solve_bytes=2303616016
//     home_variable=HOME
//     output_subdirectory=Data/test03
//     profile_file_name=C200N20.JACOBI
//
// Takes no arguments.
#include "bvp_solver/problem.hpp"
#include "common/standard_output.hpp"

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\n", argv[0]);
        return 2;
    }
    common::CheckedStandardOutput console("bvp_parameters");
    const bvp::Problem& p = bvp::problem;
    std::cout << "c=" << p.c << '\n'
              << "intervals=" << p.intervals << '\n'
              << "x_start=" << p.xStart << '\n'
              << "x_end=" << p.xEnd << '\n'
              << "y_start=" << p.yStart << '\n'
              << "y_end=" << p.yEnd << '\n'
              << "interior=" << p.intervals - 1 << '\n'
              << "solve_bytes=" << bvp::solveBytes(p.intervals) << '\n'
              << "home_variable=" << bvp::homeVariable << '\n'
              << "output_subdirectory=" << bvp::outputSubdirectory << '\n'
              << "profile_file_name=" << bvp::profileFileName << '\n';
    return console.finish();
}
