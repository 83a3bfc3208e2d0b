// The real class_demo program, byte for byte.
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::ProgramRun;
using test_support::runProgram;

TEST(ClassDemoProgram, PrintsTheSumThenThreeFarewells) {
    const std::string farewell =
        "\xE3\x81\xBB\xE3\x81\xAA\x2C\x20\xE3\x81\xB0\xE3\x81\x84\xE3\x81\xAA\xE3\x82\x89\n";
    const std::string expected = "number = 66\n" + farewell + farewell + farewell;
    ASSERT_EQ(expected.size(), 75U);
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"1", "2", "--x"}}) {
        ProgramRun run;
        run.program = CLASS_DEMO_PROGRAM;
        run.arguments = arguments;
        const auto result = runProgram(run);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, expected) << arguments.size() << " arguments";
    }
}

}  // namespace
