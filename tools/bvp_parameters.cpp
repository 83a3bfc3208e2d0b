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
//   bvp_parameters [--help | --version]
//
// --help and --version answer on standard output with exit status 0; any
// other argument is refused with one line and exit status 2.
#include "bvp_solver/problem.hpp"
#include "common/standard_output.hpp"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    common::CheckedStandardOutput console("bvp_parameters");
    const std::string option = argc > 1 ? argv[1] : "";
    if (argc == 2 && option == "--help") {
        std::cout << "usage: bvp_parameters [--help | --version]\n"
                     "Prints bvp_solver's compiled-in problem and where it writes its profile,\n"
                     "one name=value line each, for the scripts that must not restate them.\n";
        return console.finish();
    }
    if (argc == 2 && option == "--version") {
        std::cout << "bvp_parameters (ode-exercises) " << ODE_VERSION << '\n';
        return console.finish();
    }
    if (argc > 1) {
        std::cerr << "bvp_parameters: takes no arguments but --help or --version, not \"" << option
                  << "\"; see bvp_parameters --help" << std::endl;
        return 2;
    }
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
