// The benchmark programs answer --help and --version with exit status 0 and
// refuse any other option with one line and exit status 2, writing nothing;
// the three deliverables keep ignoring their arguments (their own tests run
// them with arguments).
#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::ProgramRun;
using test_support::runProgram;
using test_support::splitLines;

TEST(BenchPrograms, AnswerHelpAndVersionAndRefuseUnknownOptionsWritingNothing) {
    const struct {
        const char* name;
        const char* path;
    } programs[] = {
        {"floor", FLOOR_PROGRAM}, {"phases", PHASES_PROGRAM}, {"inverse_benchmark", INVERSE_BENCHMARK_PROGRAM}};
    for (const auto& program : programs) {
        test_support::TemporaryDirectory dir;
        ProgramRun run;
        run.program = program.path;
        run.workingDirectory = dir.path();
        for (const char* option : {"--help", "--version"}) {
            run.arguments = {option};
            const auto result = runProgram(run);
            EXPECT_EQ(result.exitStatus, 0) << program.name << " " << option << ": " << result.err;
            EXPECT_NE(result.out, "") << program.name << " " << option;
            EXPECT_EQ(result.err, "") << program.name << " " << option;
        }
        run.arguments = {"--version"};
        EXPECT_EQ(runProgram(run).out, std::string(program.name) + " (ode-exercises) " ODE_VERSION "\n")
            << "the name without the folder it was started from";
        run.arguments = {"--frobnicate"};
        const auto refused = runProgram(run);
        EXPECT_EQ(refused.exitStatus, 2) << program.name;
        EXPECT_EQ(refused.out, "") << program.name;
        EXPECT_EQ(splitLines(refused.err).size(), 1U) << program.name << ": " << refused.err;
        EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{})
            << program.name << ": nothing written";
    }
}

}  // namespace
