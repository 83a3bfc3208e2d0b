// bvp_solver: solves y'' + 200 y = 0 on [0, 1] with y(0) = 0, y(1) = 1 on
// 12000 intervals and writes the profile to $HOME/Data/test03/C200N20.JACOBI.
#include "Jacobi.hpp"
#include "output_location.hpp"
#include "solve_memory.hpp"
#include "standard_output.hpp"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <new>
#include <sstream>

namespace {

constexpr unsigned long intervals = 12000;
constexpr double coefficient = 200.0;

void reportShortMemory() {
    std::ostringstream gigabytes;
    gigabytes << std::setprecision(2) << static_cast<double>(bvp::solveBytes(intervals)) / 1e9;
    std::cerr << "bvp_solver: could not get the memory for the solver: the dense " << intervals - 1 << " x "
              << intervals - 1 << " system and its inverse need about " << gigabytes.str() << " GB" << std::endl;
}

}  // namespace

int main() {
    CheckedStandardOutput console("bvp_solver");
    const char* home = std::getenv(bvp::homeVariable);
    if (home == nullptr) {
        std::cerr << "bvp_solver: the environment variable HOME is not set; the profile is written to "
                     "$HOME/"
                  << bvp::outputSubdirectory << "/" << bvp::profileFileName << std::endl;
        return 1;
    }
    const std::filesystem::path outputDirectory = bvp::outputDirectory(home);

    Jacobi solver;
    solver.c = coefficient;
    try {
        solver.resize(intervals);
        solver.Init();
        solver.Inv();
    } catch (const std::bad_alloc&) {
        reportShortMemory();
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "bvp_solver: the solve failed: " << error.what() << std::endl;
        return 1;
    }

    try {
        const std::filesystem::path fileName(bvp::profileFileName);
        solver.Save(outputDirectory / fileName);
    } catch (const std::exception& error) {
        std::cerr << "Jacobiのやろうなんかえらーしおったで. " << error.what() << std::endl;
        return 1;
    }
    return console.finish();
}
