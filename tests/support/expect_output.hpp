// The check of a program run that must succeed and print exactly the given
// bytes: exit status 0, nothing on standard error, and standard output
// byte for byte.
#pragma once

#include "run_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace test_support {

inline void expectPrintsExactly(const ProgramRun& run, const std::string& expected) {
    const ProgramResult result = runProgram(run);
    ASSERT_TRUE(result.exited) << run.program << ": signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 0) << run.program;
    EXPECT_EQ(result.err, "") << run.program;
    EXPECT_EQ(result.out, expected) << run.program << " with " << run.arguments.size() << " arguments";
}

}  // namespace test_support
