// The real class_demo program, byte for byte.
#include "farewell.hpp"
#include "lost_output.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::ProgramRun;
using test_support::runProgram;

TEST(ClassDemoProgram, PrintsTheSumThenThreeFarewells) {
    const std::string expected = "number = 66\n" + farewellLine + farewellLine + farewellLine;
    // The second run passes two numbers and an option-like word. Both runs must print the same
    // bytes, so arguments change neither the sum nor the exit status.
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"1", "2", "--x"}}) {
        ProgramRun run;
        run.program = CLASS_DEMO_PROGRAM;
        run.arguments = arguments;
        const auto result = runProgram(run);
        // A run ended by a signal stops the test here, before its exit status is compared.
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, expected) << arguments.size() << " arguments";
    }
}

// Only the program and its name are given; the shared helper sets up the lost output and checks
// the report.
TEST(ClassDemoProgram, ReportsLostStandardOutput) {
    ProgramRun run;
    run.program = CLASS_DEMO_PROGRAM;
    test_support::expectLostOutputReported(run, "class_demo");
}

}  // namespace
