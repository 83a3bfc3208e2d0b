// A program that reads nothing and prints a fixed text: its output against
// the expected file, byte for byte, whatever arguments it is given, and its
// report when that output is lost.  Built once per program, with
// PROGRAM_PATH, PROGRAM_NAME and EXPECTED_OUTPUT (tests/CMakeLists.txt).
#include "tests/support/expect_output.hpp"
#include "tests/support/files.hpp"
#include "tests/support/lost_output.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::ProgramRun;

ProgramRun theProgram() {
    ProgramRun run;
    run.program = PROGRAM_PATH;
    return run;
}

TEST(ProgramOutput, PrintsTheExpectedBytesWhateverTheArguments) {
    const auto expected = test_support::readFile(EXPECTED_OUTPUT);
    ASSERT_TRUE(expected) << EXPECTED_OUTPUT;
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--help", "5", "-"}}) {
        ProgramRun run = theProgram();
        run.arguments = arguments;
        test_support::expectPrintsExactly(run, *expected);
    }
}

TEST(ProgramOutput, ReportsLostStandardOutput) { test_support::expectLostOutputReported(theProgram(), PROGRAM_NAME); }

}  // namespace
