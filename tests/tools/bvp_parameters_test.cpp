// What tools/bvp_parameters tells the scripts: bvp_solver's problem and
// paths as the problem statement gives them, one name=value line each.
#include "tests/support/expect_output.hpp"
#include "tests/support/lost_output.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::ProgramRun;

TEST(BvpParameters, PrintsTheProblemAndWhereTheProfileGoes) {
    ProgramRun run;
    run.program = BVP_PARAMETERS_PROGRAM;
    // The derived values agree with the others: interior = 12000 - 1 = 11999, and solve_bytes = 2
    // x 11999 x 11999 x 8 = 2303616016, two dense matrices of doubles.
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

TEST(BvpParameters, AnswersHelpAndVersionAndRefusesAnyOtherArgument) {
    ProgramRun run;
    run.program = BVP_PARAMETERS_PROGRAM;
    run.arguments = {"--help"};
    const auto help = test_support::runProgram(run);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.err, "");
    // rfind from position 0 can match only at the start, so this checks the first line and leaves
    // the rest of the help free to change.
    EXPECT_EQ(help.out.rfind("usage: bvp_parameters [--help | --version]\n", 0), 0U) << help.out;
    run.arguments = {"--version"};
    const auto version = test_support::runProgram(run);
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "bvp_parameters (ode-exercises) " ODE_VERSION "\n");
    // The first element spells out its type because the loop's list type cannot be deduced from
    // bare braces. The last case shows that an accepted option is refused too once another follows
    // it, and that the message then names the first argument, "--help".
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--all"}, {"c"}, {"--help", "--version"}}) {
        run.arguments = arguments;
        const auto result = test_support::runProgram(run);
        EXPECT_EQ(result.exitStatus, 2) << arguments.front();
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "bvp_parameters: takes no arguments but --help or --version, not \"" + arguments.front() +
                                  "\"; see bvp_parameters --help\n");
    }
    // The loop leaves refused arguments in `run`; the check for lost output needs a call that
    // prints something, so --help is put back.
    run.arguments = {"--help"};
    test_support::expectLostOutputReported(run, "bvp_parameters");
}

}  // namespace
