// What a solve on N intervals needs in memory, stated once for the program's
// message and for anything that checks it.
#pragma once

#include <cstdint>

namespace bvp {

// Bytes of the two dense (N-1) x (N-1) matrices that exist together while
// the system is solved: the system matrix and its inverse.  The vectors
// (the right-hand side, the profile, the factors of a tridiagonal matrix)
// add only O(N).
constexpr std::uint64_t solveBytes(std::uint64_t intervals) {
    const std::uint64_t interior = intervals - 1;
    return 2 * interior * interior * sizeof(double);
}

}  // namespace bvp
