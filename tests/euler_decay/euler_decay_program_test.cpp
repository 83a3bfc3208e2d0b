// The real euler_decay program against its expected output, written down
// apart from the code: expected_output.txt was produced by running the
// recurrence y <- 0.01 * (-y) + y, t = k * 0.01 in Python's IEEE doubles and
// formatting each pair with printf's "%g %g", then "ODE_END".
#include "lost_output.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::ProgramRun;
using test_support::readFile;
using test_support::runProgram;

TEST(EulerDecayProgram, PrintsTheExpectedTableByteForByte) {
    const auto expected = readFile(EULER_DECAY_EXPECTED_OUTPUT);
    ASSERT_TRUE(expected);
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--steps", "5", "x"}}) {
        ProgramRun run;
        run.program = EULER_DECAY_PROGRAM;
        run.arguments = arguments;
        const auto result = runProgram(run);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, *expected) << arguments.size() << " arguments";
    }
}

TEST(EulerDecayProgram, ReportsLostStandardOutput) {
    ProgramRun run;
    run.program = EULER_DECAY_PROGRAM;
    test_support::expectLostOutputReported(run, "euler_decay");
}

}  // namespace
