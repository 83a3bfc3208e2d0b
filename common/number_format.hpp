// Numbers written exactly as a C++ output stream in its default state
// writes a double: the general notation with precision 6 (printf's "%g"),
// the classic locale's point and no grouping, a minus sign wherever the
// sign bit is set (negative values, and also -0 and a NaN with that bit,
// which print "-0" and "-nan"), "inf" and "nan" as printf writes them.
//
// std::to_chars with chars_format::general and precision 6 is specified to
// give printf's characters in the "C" locale, so the bytes are the same;
// it is many times faster than the stream and needs no locale.
#pragma once

#include <charconv>
#include <cstddef>

namespace common {

// The most characters formatNumber writes: a sign, six digits, a point,
// and an exponent of up to three digits with its sign ("-1.23457e-308").
inline constexpr std::size_t longestNumber = 16;

// Writes value at out, which has room for longestNumber characters, and
// returns the end of what was written.
inline char* formatNumber(char* out, double value) {
    return std::to_chars(out, out + longestNumber, value, std::chars_format::general, 6).ptr;
}

}  // namespace common
