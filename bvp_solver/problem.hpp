// bvp_solver's compiled-in problem and where it writes its profile: the one
// statement of these facts for the program, the tools and the benchmarks
// (the scripts ask tools/bvp_parameters, which prints them).
//
//     y'' + c y = 0 on [xStart, xEnd], y(xStart) = yStart, y(xEnd) = yEnd,
//     central differences on N intervals,
//     profile written to $HOME/Data/test03/C200N20.JACOBI.
//
// The program sets only c and N: the interval and the end values are the
// Jacobi constructor's defaults, which the program keeps (a test checks
// that they are the ones stated here).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace bvp {

struct Problem {
    double c;
    unsigned long intervals;  // N
    double xStart;
    double xEnd;
    double yStart;
    double yEnd;
};

inline constexpr Problem problem{200.0, 12000, 0.0, 1.0, 0.0, 1.0};

inline constexpr const char* homeVariable = "HOME";
inline constexpr const char* outputSubdirectory = "Data/test03";
// A fixed name: its digits do not follow c or N.
inline constexpr const char* profileFileName = "C200N20.JACOBI";

// The output directory under the given home directory, joined by the
// path-append rule: a "/" goes between only when home is not empty and does
// not already end in "/".  Nothing else of home is changed.
inline std::filesystem::path outputDirectory(const std::string& home) {
    std::filesystem::path directory(home);
    directory /= outputSubdirectory;
    return directory;
}

// Bytes of the two dense (N-1) x (N-1) matrices that exist together while
// the system is solved on N intervals: the system matrix and its inverse.
// The vectors (the right-hand side, the profile, the factors of a
// tridiagonal matrix) add only O(N).  Counted as a 64-bit whole number, or
// as a double (solveBytes<double>), which does not overflow for counts
// above a billion.
template <typename Bytes = std::uint64_t>
constexpr Bytes solveBytes(std::uint64_t intervals) {
    const auto interior = static_cast<Bytes>(intervals - 1);
    return Bytes{2} * interior * interior * Bytes{sizeof(double)};
}

}  // namespace bvp
