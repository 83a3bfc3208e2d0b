// The check of a command line that ode-convergence, ode-bvp or ode-euler
// must refuse: exit status 2, nothing on standard output, one line on
// standard error, "<command>: ...<complaint>...; see <command> --help",
// and nothing written in the folder it ran in.
#pragma once

#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_support {

inline void expectRefused(const std::string& program, const std::string& command,
                          const std::vector<std::string>& arguments, const std::string& complaint) {
    TemporaryDirectory dir;
    ProgramRun run;
    run.program = program;
    run.arguments = arguments;
    run.workingDirectory = dir.path();
    const ProgramResult result = runProgram(run);
    std::string shown;
    for (const std::string& a : arguments) {
        shown += " '" + a + "'";
    }
    EXPECT_EQ(result.exitStatus, 2) << shown << ": " << result.err;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_EQ(splitLines(result.err).size(), 1U) << shown << ": " << result.err;
    EXPECT_EQ(result.err.rfind(command + ": ", 0), 0U) << shown << ": " << result.err;
    EXPECT_NE(result.err.find(complaint), std::string::npos) << shown << ": " << result.err;
    EXPECT_NE(result.err.find("; see " + command + " --help\n"), std::string::npos) << shown << ": " << result.err;
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{}) << shown;
}

}  // namespace test_support
