// Numbers without the stream: the same bytes as a default C++ stream
// writes, for every kind of value.
#include "common/number_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

namespace {

// The expected text: an untouched stream writes six significant digits, in fixed or exponent form
// by magnitude.
std::string streamed(double value) {
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

// What formatNumber writes into room of longestNumber characters.
std::string formatted(double value) {
    char text[common::longestNumber];
    // The returned count sets the string's length, so the buffer needs no terminating null.
    return std::string(text, common::formatNumber(text, value));
}

TEST(NumberFormat, WritesWhatTheStreamWrites) {
    const double infinity = std::numeric_limits<double>::infinity();
    // Both signs of zero, and values around the changes of form: 999999.4 gives 999999, while
    // 999999.5 rounds up to 1e+06.
    const double values[] = {
        0.0,
        -0.0,
        1.0,
        -1.0,
        0.99,
        0.9801,
        1e-5,
        1e-4,
        9.99999e-5,
        0.0001000005,
        123456.0,
        1234567.0,
        999999.4,
        999999.5,
        999999.6,
        -2.5,
        8.333333333333333e-05,
        0.000166666666666667,
        1.0 / 3.0,
        12345.65,
        1e100,
        -1e-300,
        4.9e-324,
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::lowest(),
        infinity,
        -infinity,
        std::nan(""),
        -std::nan(""),
        0.366032341,
        2.0 / 12000.0,
    };
    for (const double value : values) {
        // Comparing text lets NaN match; hexfloat tells apart values that share six digits.
        EXPECT_EQ(formatted(value), streamed(value)) << "value with bits " << std::hexfloat << value;
        EXPECT_LE(formatted(value).size(), common::longestNumber);
    }
}

TEST(NumberFormat, WritesWhatTheStreamWritesForManyRandomValues) {
    // A fixed seed repeats the sequence on the same C library.
    std::srand(19);
    for (int i = 0; i < 20000; ++i) {
        const double mantissa = static_cast<double>(std::rand()) / RAND_MAX - 0.5;
        // The mantissa lies in [-0.5, 0.5] and the exponent in -40 to 39, so magnitudes reach
        // 2^38, about 2.7e11.
        const double value = std::ldexp(mantissa, std::rand() % 80 - 40);
        ASSERT_EQ(formatted(value), streamed(value)) << std::hexfloat << value;
    }
}

}  // namespace
