// bvp_solver: solves y'' + 200 y = 0 on [0, 1] with y(0) = 0, y(1) = 1 on
// 12000 intervals and writes the profile to $HOME/Data/test03/C200N20.JACOBI
// (the values in problem.hpp).
#include "common/standard_output.hpp"
#include "Jacobi.hpp"
#include "problem.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <system_error>

// The program keeps Eigen's own assertions live in every build type: it is
// built with the eigen_assertions target, which undoes the build type's
// -DNDEBUG (cmake/ProjectOptions.cmake).
#if defined(NDEBUG)
#error "bvp_solver is built with Eigen's assertions live: NDEBUG must not be defined"
#endif

namespace {

void reportShortMemory() {
    constexpr unsigned long interior = bvp::problem.intervals - 1;
    std::ostringstream gigabytes;
    gigabytes << std::setprecision(2) << static_cast<double>(bvp::solveBytes(bvp::problem.intervals)) / 1e9;
    std::cerr << "bvp_solver: could not get the memory for the solver: the dense " << interior << " x " << interior
              << " system and its inverse need about " << gigabytes.str() << " GB" << std::endl;
}

// The path as one word of a POSIX shell: in single quotes, each quote
// inside written '\'' ; "--" before a path that starts with "-".
std::string shellWord(const std::string& path) {
    std::string word = "'";
    for (const char ch : path) {
        word += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return (path.rfind('-', 0) == 0 ? "-- " : "") + word + "'";
}

// After a failed file step: when the open found no such file and the
// profile's folder is not there now, says how to make it, where that would
// work: the nearest part of its path that is there (not even a dangling
// link is passed over) is a folder this user may write into.  The program
// itself creates no folder.
void adviseOnAMissingFolder(const std::exception& error, const std::filesystem::path& folder) {
    const auto* failure = dynamic_cast<const std::system_error*>(&error);
    if (failure == nullptr || failure->code() != std::errc::no_such_file_or_directory) {
        return;
    }
    std::error_code ignored;
    std::filesystem::path there = folder;
    while (!there.empty() &&
           std::filesystem::symlink_status(there, ignored).type() == std::filesystem::file_type::not_found) {
        there = there.parent_path();
    }
    if (there == folder || !std::filesystem::is_directory(there.empty() ? "." : there, ignored) ||
        ::faccessat(AT_FDCWD, there.empty() ? "." : there.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return;
    }
    std::cerr << "bvp_solver: the profile's folder does not exist (bvp_solver creates none); make it with: mkdir -p "
              << shellWord(folder.string()) << std::endl;
}

}  // namespace

int main() {
    common::CheckedStandardOutput console("bvp_solver");
    const char* home = std::getenv(bvp::homeVariable);
    if (home == nullptr) {
        std::cerr << "bvp_solver: the environment variable HOME is not set; the profile is written to "
                     "$HOME/"
                  << bvp::outputSubdirectory << "/" << bvp::profileFileName << std::endl;
        return 1;
    }
    const std::filesystem::path outputDirectory = bvp::outputDirectory(home);

    Jacobi solver;
    solver.c = bvp::problem.c;
    try {
        solver.resize(bvp::problem.intervals);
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
        adviseOnAMissingFolder(error, outputDirectory);
        return 1;
    }
    return console.finish();
}
