// The SHA-256 digest of bytes in memory, as coreutils' sha256sum computes
// it: an oracle apart from the code under test, for the tests that pin
// results to fixed bits.
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

// The 64 hexadecimal digits that `sha256sum` prints for these bytes, fed
// to it through a pipe.  Throws std::system_error when it cannot be run,
// std::runtime_error when it fails.
std::string sha256sum(const void* data, std::size_t bytes);

// The digest of `count` doubles as they lie in memory (little-endian IEEE
// binary64, in storage order: column by column for a matrix).
inline std::string sha256sumOfDoubles(const double* values, std::ptrdiff_t count) {
    return sha256sum(values, static_cast<std::size_t>(count) * sizeof(double));
}

}  // namespace test_support
