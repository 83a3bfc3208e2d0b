// The real bvp_solver program, run as a user runs it.  A full run solves a
// dense 11999 x 11999 system (about 3.5 GB, seconds to minutes), so only the
// normal run and one failing file step do; the other cases fail before the
// solve.
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using test_support::ProgramRun;
using test_support::readFile;
using test_support::runProgram;
using test_support::splitLines;
using test_support::TemporaryDirectory;

const std::string program = BVP_SOLVER_PROGRAM;
const std::string announcement = "Jacobi solver initialized.\n";
const std::string failurePrefix = "Jacobiのやろうなんかえらーしおったで. ";

ProgramRun withHome(const std::string& home) {
    ProgramRun run;
    run.program = program;
    run.environment["HOME"] = home;
    return run;
}

TEST(BvpSolverProgram, WritesTheProfileAndConfirmsIt) {
    TemporaryDirectory home;
    fs::create_directories(home.path() + "/Data/test03");
    ProgramRun run = withHome(home.path());
    run.arguments = {"--help", "-v", "C200N20.JACOBI"};  // ignored
    const ProgramResult result = runProgram(run);

    const std::string file = home.path() + "/Data/test03/C200N20.JACOBI";
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, announcement + "Saved: \"" + file + "\"\n");

    const auto content = readFile(file);
    ASSERT_TRUE(content);
    const std::vector<std::string> records = splitLines(*content);
    ASSERT_EQ(records.size(), 12001U);
    EXPECT_EQ(content->back(), '\n');
    EXPECT_EQ(records[0], "0 0");
    EXPECT_EQ(records[1].substr(0, 12), "8.33333e-05 ");
    EXPECT_EQ(records[2].substr(0, 12), "0.000166667 ");
    EXPECT_EQ(records[12000], "1 1");

    // Every record against y = sin(sqrt(200) x) / sin(sqrt(200)).
    const double k = std::sqrt(200.0);
    double worst = 0.0;
    for (const std::string& record : records) {
        std::istringstream fields(record);
        double x = 0.0;
        double y = 0.0;
        std::string rest;
        ASSERT_TRUE(fields >> x >> y) << record;
        ASSERT_FALSE(fields >> rest) << record;
        worst = std::max(worst, std::abs(y - std::sin(k * x) / std::sin(k)));
    }
    EXPECT_LT(worst, 1e-5);
}

TEST(BvpSolverProgram, ReportsAProfileFileItCannotWrite) {
    TemporaryDirectory home;  // without Data/test03
    const ProgramResult result = runProgram(withHome(home.path()));
    const std::string file = home.path() + "/Data/test03/C200N20.JACOBI";
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, announcement) << "no confirmation";
    EXPECT_EQ(result.err,
              failurePrefix + "cannot open the profile file \"" + file + "\": No such file or directory\n");
    EXPECT_FALSE(fs::exists(home.path() + "/Data")) << "no directory is created";
}

TEST(BvpSolverProgram, NamesAMissingHomeBeforeAnyWork) {
    ProgramRun run;
    run.program = program;
    run.environment["HOME"] = std::nullopt;
    const ProgramResult result = runProgram(run);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "") << "the solver is not even constructed";
    EXPECT_NE(result.err.find("HOME"), std::string::npos) << result.err;
    EXPECT_EQ(splitLines(result.err).size(), 1U) << result.err;
}

TEST(BvpSolverProgram, EndsWithAMessageWhenMemoryRunsShort) {
    // From 500 MB up to just short of the three 1.15 GB matrices.
    for (const unsigned long long megabytes : {500ULL, 1000ULL, 2000ULL, 3300ULL}) {
        TemporaryDirectory home;
        fs::create_directories(home.path() + "/Data/test03");
        ProgramRun run = withHome(home.path());
        run.addressSpaceLimit = megabytes * 1000 * 1000;
        const ProgramResult result = runProgram(run);
        ASSERT_TRUE(result.exited) << megabytes << " MB: signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 1) << megabytes << " MB";
        EXPECT_EQ(result.out, announcement) << megabytes << " MB";
        EXPECT_EQ(result.err,
                  "bvp_solver: could not get the memory for the solver: the dense 11999 x 11999 system needs "
                  "about 3.5 GB\n")
            << megabytes << " MB";
        EXPECT_FALSE(fs::exists(home.path() + "/Data/test03/C200N20.JACOBI")) << megabytes << " MB";
    }
}

}  // namespace
