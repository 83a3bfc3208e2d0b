// The check every program makes of its standard output: when what it wrote
// there could not be delivered, one line on standard error naming the
// program and the system's reason, and exit status 1.
#pragma once

#include "run_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// Runs `run` with its standard output lost in each of the ways the system
// reports, and checks the report.
inline void expectLostOutputReported(ProgramRun run, const std::string& programName) {
    const struct {
        StandardOutput where;
        const char* reason;
    } cases[] = {
        {StandardOutput::DevFull, "No space left on device"},
        {StandardOutput::Closed, "Bad file descriptor"},
        {StandardOutput::BrokenPipe, "Broken pipe"},
    };
    for (const auto& tc : cases) {
        run.standardOutput = tc.where;
        const ProgramResult result = runProgram(run);
        ASSERT_TRUE(result.exited) << tc.reason << ": signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 1) << tc.reason;
        EXPECT_EQ(result.err, programName + ": cannot write to standard output: " + tc.reason + "\n");
    }
}

}  // namespace test_support
