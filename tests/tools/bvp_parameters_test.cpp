// What tools/bvp_parameters tells the scripts: bvp_solver's problem and
// paths as the problem statement gives them, one name=value line each.
#include "tests/support/expect_output.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::ProgramRun;

TEST(BvpParameters, PrintsTheProblemAndWhereTheProfileGoes) {
    ProgramRun run;
    run.program = BVP_PARAMETERS_PROGRAM;
    test_support::expectPrintsExactly(run,
                                      "c=200\n"
                                      "intervals=12000\n"
                                      "x_start=0\n"
                                      "x_end=1\n"
                                      "y_start=0\n"
                                      "y_end=1\n"
                                      "interior=11999\n"
                                      "solve_bytes=2303616016\n"
                                      "home_variable=HOME\n"
                                      "output_subdirectory=Data/test03\n"
                                      "profile_file_name=C200N20.JACOBI\n");
}

TEST(BvpParameters, RefusesArguments) {
    ProgramRun run;
    run.program = BVP_PARAMETERS_PROGRAM;
    run.arguments = {"--all"};
    const auto result = test_support::runProgram(run);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("usage"), std::string::npos) << result.err;
}

}  // namespace
