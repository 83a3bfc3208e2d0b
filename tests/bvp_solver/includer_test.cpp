// The Jacobi class in whole programs of its own (includer.cpp), built with
// the flags of several includers: a regular problem is solved and saved
// alike by every build, and a singular system is refused by every build,
// with status 1, no confirmation and the older profile as it was.  The
// system singular to working precision has no zero pivot, so only the
// finiteness of the solution tells: the question that an includer's
// -ffinite-math-only once folded away.
#include "tests/bvp_solver/includer_builds.hpp"
#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using includer_builds::Build;
using test_support::ProgramResult;
using test_support::ProgramRun;
using test_support::readFile;
using test_support::runProgram;

const std::string announcement = "Jacobi solver initialized.\n";

// A double as strtod reads it back exactly.
std::string exactly(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

class IncluderProgram : public testing::TestWithParam<Build> {
protected:
    IncluderProgram() { fs::create_directories(folder()); }

    std::string folder() const { return home.path() + "/Data/test03"; }
    std::string profile() const { return folder() + "/C200N20.JACOBI"; }

    ProgramResult run(const std::string& program, const std::vector<std::string>& arguments) const {
        ProgramRun run;
        run.program = program;
        run.arguments = arguments;
        run.environment["HOME"] = home.path();
        return runProgram(run);
    }

    test_support::TemporaryDirectory home;
};

// A regular problem, and one whose values are subnormal: they are
// formatted as they are, never flushed to zero (as a -ffast-math link would
// have the processor do), so no record after the first reads 0.
TEST_P(IncluderProgram, SolvesAndSavesAsTheProjectsBuildDoes) {
    const struct {
        std::vector<std::string> arguments;
        std::size_t records;
    } problems[] = {{{"200", "100", "1"}, 101}, {{"200", "68", exactly(1e-310)}, 69}};
    for (const auto& problem : problems) {
        const std::string what = problem.arguments.back();
        const ProgramResult project = run(includer_builds::all().front().program, problem.arguments);
        ASSERT_EQ(project.exitStatus, 0) << project.err;
        const auto expected = readFile(profile());
        ASSERT_TRUE(expected);
        const std::vector<std::string> records = test_support::splitLines(*expected);
        ASSERT_EQ(records.size(), problem.records) << what;
        for (std::size_t i = 1; i < records.size(); ++i) {
            EXPECT_NE(records[i].substr(records[i].find(' ')), " 0") << what << ", record " << i;
        }
        fs::remove(profile());

        const ProgramResult result = run(GetParam().program, problem.arguments);
        ASSERT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 0) << what << ": " << result.err;
        EXPECT_EQ(result.err, "") << what;
        EXPECT_EQ(result.out, announcement + "Saved: \"" + profile() + "\"\n") << what;
        EXPECT_EQ(readFile(profile()), expected) << what;
        fs::remove(profile());
    }
}

TEST_P(IncluderProgram, RefusesASingularSystemAndKeepsTheOlderProfile) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string reason;
    } cases[] = {
        {"singular to working precision",
         {exactly(9.0 - 9e-12), "3", exactly(1e308)},
         "the solution is not finite: the system matrix is singular to working precision, or a value of the problem "
         "or of its solution is not a finite double"},
        {"singular to working precision, the solution going to minus infinity",
         {exactly(9.0 - 9e-12), "3", exactly(-1e308)},
         "the solution is not finite: the system matrix is singular to working precision, or a value of the problem "
         "or of its solution is not a finite double"},
        {"an end value that is not a number",
         {"200", "100", "nan"},
         "the solution is not finite: the system matrix is singular to working precision, or a value of the problem "
         "or of its solution is not a finite double"},
        {"a zero pivot",
         {"9", "3", "1"},
         "the system matrix is singular (zero pivot in column 1 of its LU decomposition)"},
    };
    const std::string older = "0 0\n0.5 0.5\n1 1\n";
    for (const auto& tc : cases) {
        test_support::writeFile(profile(), older);
        const ProgramResult result = run(GetParam().program, tc.arguments);
        ASSERT_TRUE(result.exited) << tc.what << ": signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 1) << tc.what;
        EXPECT_EQ(result.out, announcement) << tc.what << ": no confirmation";
        EXPECT_EQ(result.err, "includer: " + tc.reason + "\n") << tc.what;
        EXPECT_EQ(readFile(profile()), older) << tc.what;
        EXPECT_EQ(test_support::directoryEntries(folder()), std::vector<std::string>{"C200N20.JACOBI"}) << tc.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Includers, IncluderProgram, testing::ValuesIn(includer_builds::all()),
                         [](const testing::TestParamInfo<Build>& param) { return param.param.name; });

}  // namespace
