// The shared pieces of the commands' problem text, called directly: every
// number is written so that it reads back to the very same double.
#include "tests/support/hashed_values.hpp"
#include "tools/problem_options.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::uint64_t bitsOf(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// strtod, the C library's reading, is the oracle of the round trip.
TEST(ProblemText, EveryNumberReadsBackToTheSameDouble) {
    for (int exponent : {-1022, -300, -20, -5, -1, 0, 1, 7, 40, 300, 1023}) {
        for (std::uint64_t key = 0; key < 200; ++key) {
            for (const bool negative : {false, true}) {
                const double value = test_support::hashedValue(key, exponent, negative);
                const std::string text = tools::shortest(value);
                EXPECT_EQ(bitsOf(std::strtod(text.c_str(), nullptr)), bitsOf(value)) << text;
                EXPECT_EQ(bitsOf(tools::decimalNumber("--c", text)), bitsOf(value)) << text;
            }
        }
    }
    for (const double value : {DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 0.1 + 0.2}) {
        EXPECT_EQ(bitsOf(std::strtod(tools::shortest(value).c_str(), nullptr)), bitsOf(value));
    }
}

TEST(ProblemText, WritesTheShortestFormAndNamesTheProblem) {
    EXPECT_EQ(tools::shortest(200.0), "200");
    EXPECT_EQ(tools::shortest(0.5), "0.5");
    EXPECT_EQ(tools::shortest(1e-05), "1e-05");
    EXPECT_EQ(tools::shortest(123.4567891), "123.4567891");
    EXPECT_EQ(tools::shortest(-1.0), "-1");
    EXPECT_EQ(tools::coefficientTerm(200.0), "+ 200 y");
    EXPECT_EQ(tools::coefficientTerm(-30.0), "- 30 y");
    EXPECT_EQ(tools::coefficientTerm(-0.0), "- 0 y") << "the sign of -0 is kept, so that it reads back";
    EXPECT_EQ(tools::boundaryValueEquation({200.0, 0.0, 1.0, 0.0, 1.0}),
              "y'' + 200 y = 0 on [0, 1], y(0) = 0, y(1) = 1");
    EXPECT_EQ(tools::boundaryValueEquation({-1e12, -0.25, 0.5, 1e-05, -3.0}),
              "y'' - 1e+12 y = 0 on [-0.25, 0.5], y(-0.25) = 1e-05, y(0.5) = -3");
    EXPECT_EQ(tools::decayEquation(1.0), "y' = -y, y(0) = 1");
}

// The memory line in two significant digits: 16 (N - 1)^2 bytes, written
// out in GB from 10 GB while below 100000 GB, in the shortest form else.
TEST(ProblemText, SaysTheMemoryOfASolveInTwoDigits) {
    const struct {
        unsigned long intervals;
        const char* gigabytes;
    } cases[] = {
        {2502, "0.1"},       // 16 * 2501^2 = 0.100 GB
        {12000, "2.3"},      // bvp_solver's 2.30 GB
        {25001, "10"},       // 10.0 GB
        {100000, "160"},     // 160.0 GB
        {300000, "1400"},    // 1440.0 GB
        {1000000, "16000"},  // 16000.0 GB
        {2400000, "92000"},  // 92160.0 GB
        {2500000, "1e+05"},  // 99999.9 GB
        {2500001, "1e+05"},  // 100000 GB
    };
    for (const auto& tc : cases) {
        const std::string order = std::to_string(tc.intervals - 1);
        EXPECT_EQ(tools::solveMemory(tc.intervals),
                  "its two dense " + order + " x " + order + " matrices need about " + tc.gigabytes + " GB");
    }
}

}  // namespace
