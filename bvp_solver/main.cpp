// bvp_solver: solves y'' + 200 y = 0 on [0, 1] with y(0) = 0, y(1) = 1 on
// 12000 intervals and writes the profile to $HOME/Data/test03/C200N20.JACOBI.
#include "Jacobi.hpp"
#include "output_location.hpp"
#include "machine_resources.hpp"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <new>
#include <sstream>
#include <thread>

namespace {

constexpr unsigned long intervals = 12000;
constexpr double coefficient = 200.0;

// Bytes of the three dense (N-1) x (N-1) matrices that live at once while
// the system is inverted: the matrix, its LU factors and the inverse.
constexpr std::uint64_t solveBytes = 3ULL * (intervals - 1) * (intervals - 1) * sizeof(double);

void reportShortMemory() {
    std::ostringstream gigabytes;
    gigabytes << std::setprecision(2) << static_cast<double>(solveBytes) / 1e9;
    std::cerr << "bvp_solver: could not get the memory for the solver: the dense " << intervals - 1 << " x "
              << intervals - 1 << " system needs about " << gigabytes.str() << " GB" << std::endl;
}

#if defined(JACOBI_USE_LAPACK)
void budgetBlasThreads(int, char** argv, char** envp) { bvp::chooseBlasThreads(solveBytes, argv, envp); }
#endif

}  // namespace

#if defined(JACOBI_USE_LAPACK)
// Runs before the shared libraries initialise (see machine_resources.hpp).
__attribute__((section(".preinit_array"), used)) static void (*const preinitBlasThreads)(int, char**, char**) =
    &budgetBlasThreads;
#endif

int main() {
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
    if (bvp::addressSpaceTooSmall(solveBytes, std::thread::hardware_concurrency())) {
        reportShortMemory();
        return 1;
    }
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
    return 0;
}
