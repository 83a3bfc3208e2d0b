// The kernels give the same bits, and the Jacobi class works, whatever
// flags its includer compiles with: the probe built with the project's
// flags and built with -O3 -march=native -ffp-contract=fast print the same.
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SameBits, WhateverTheIncludersFlags) {
    test_support::ProgramRun plain;
    plain.program = SAME_BITS_PROBE_PROGRAM;
    test_support::ProgramRun aggressive;
    aggressive.program = SAME_BITS_PROBE_NATIVE_PROGRAM;
    const auto expected = test_support::runProgram(plain);
    const auto result = test_support::runProgram(aggressive);
    ASSERT_TRUE(expected.exited && expected.exitStatus == 0) << expected.err;
    ASSERT_TRUE(result.exited) << "the aggressively built probe ended by signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, 7), "jacobi ");
    EXPECT_EQ(result.out, expected.out) << "the bits differ";
}

}  // namespace
