// ode-euler: euler_decay's table for any count of steps and interval, run
// as a user runs it.  With the defaults its lines are euler_decay's bytes
// (the checked-in expected output); other counts and intervals give the
// lines the recurrence gives, worked out by hand; what it cannot use is
// refused at the edge.
#include "tests/support/files.hpp"
#include "tests/support/lost_output.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sanitizers.hpp"
#include "tests/tools/refusals.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using test_support::ProgramRun;
using test_support::readFile;
using test_support::runProgram;
using test_support::TemporaryDirectory;

// Runs the ode-euler program as a child process and compares its exit status, streams and files
// with fixed text. Euler's recurrence is simple enough to work out by hand, so the expected tables
// are written out whole, with no tolerance. Arguments go through this helper to runProgram, with a
// working directory where relative file names matter; the tests that close standard output or
// limit the address space fill in a ProgramRun themselves. Refusals go to the shared
// expectRefused, and values just inside the same limits are then shown to be taken.
ProgramResult odeEuler(const std::vector<std::string>& arguments, const std::string& folder = "") {
    ProgramRun run;
    run.program = ODE_EULER_PROGRAM;
    run.arguments = arguments;
    run.workingDirectory = folder;
    return runProgram(run);
}

TEST(OdeEuler, WithTheDefaultsItsLinesAreEulerDecaysBytes) {
    const auto expected = readFile(EULER_DECAY_EXPECTED_OUTPUT);
    // The text is dereferenced below, so the test ends here when the file could not be read.
    ASSERT_TRUE(expected);
    const std::string comment = "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 100 steps over [0, 1]\n";
    const ProgramResult toStandardOutput = odeEuler({});
    ASSERT_EQ(toStandardOutput.exitStatus, 0) << toStandardOutput.err;
    EXPECT_EQ(toStandardOutput.err, "");
    EXPECT_EQ(toStandardOutput.out, comment + *expected);

    TemporaryDirectory dir;
    // Longer than the table of 100 steps, so old bytes would show at the end if the file were not
    // replaced whole.
    test_support::writeFile(dir.path() + "/table.txt", std::string(10000, 'x'));
    // Two runs write files and the last writes to standard output. The "-" has to stay the last
    // argument, since the loop tells the cases apart by it.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-o", "table.txt"}, {"--output=new.txt"}, {"--steps", "100", "-o", "-"}}) {
        const ProgramResult result = odeEuler(arguments, dir.path());
        ASSERT_EQ(result.exitStatus, 0) << arguments.front() << ": " << result.err;
        EXPECT_EQ(result.err, "");
        if (arguments.back() == "-") {
            EXPECT_EQ(result.out, comment + *expected);
        } else {
            EXPECT_EQ(result.out, "");
        }
    }
    // The files are read after the loop, when the runs that write them are done.
    EXPECT_EQ(readFile(dir.path() + "/table.txt"), comment + *expected) << "replaced whole";
    EXPECT_EQ(readFile(dir.path() + "/new.txt"), comment + *expected);
    EXPECT_EQ(test_support::directoryEntries(dir.path()), (std::vector<std::string>{"new.txt", "table.txt"}));
}

// y <- dt (-y) + y, t = k dt, six significant digits: dt = 1 gives exactly
// 0; t = 3 in one step gives -2; dt = 5e-6 gives 0.999995 and then
// 0.999990000025.
TEST(OdeEuler, WritesTheTableOfTheCountAndIntervalGiven) {
    // The table starts at the first step, not at t = 0, and ends with the line ODE_END. The
    // comment line gives T in its shortest form while the table keeps six digits: T = 123.4567891
    // is written in full above and as 123.457 below, with 1 - T = -122.457 as its value. "--st" is
    // an abbreviation of --steps.
    const struct {
        std::vector<std::string> options;
        const char* output;
    } cases[] = {
        {{"--steps", "1"}, "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 1 steps over [0, 1]\n1 0\nODE_END\n"},
        {{"--steps=2"},
         "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 2 steps over [0, 1]\n0.5 0.5\n1 0.25\nODE_END\n"},
        {{"--t-end", "3", "--steps", "1"},
         "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 1 steps over [0, 3]\n3 -2\nODE_END\n"},
        {{"--t-end=1e-05", "--st", "2"},
         "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 2 steps over [0, 1e-05]\n5e-06 0.999995\n1e-05 "
         "0.99999\nODE_END\n"},
        {{"--t-end", "123.4567891", "--steps", "1"},
         "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 1 steps over [0, 123.4567891]\n123.457 -122.457\nODE_END\n"},
    };
    for (const auto& tc : cases) {
        const ProgramResult result = odeEuler(tc.options);
        EXPECT_EQ(result.exitStatus, 0) << tc.output << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, tc.output);
    }
}

// 2147483648 is one more than a 32-bit int holds. "-0" parses as a number but is not above 0. In
// the last case dt = 3.3e307: step 1 gives about -3.3e307, still a double, and step 2 about dt^2,
// which is not, so the message names step 2. No small count is put in front of the cases, as the
// default of 100 steps costs little.
TEST(OdeEuler, RefusesWhatItCannotUseAtTheEdgeInOneLineWritingNothing) {
    const struct {
        std::vector<std::string> arguments;
        const char* complaint;
    } cases[] = {
        {{"--steps", "0"}, "--steps takes a whole number from 1 up, not \"0\""},
        {{"--steps", "2147483648"}, "--steps 2147483648 is more steps than euler_decay counts (at most 2147483647)"},
        {{"--steps", "-1"}, "not \"-1\""},
        {{"--steps", "1.5"}, "not \"1.5\""},
        {{"--t-end", "0"}, "--t-end takes a number above 0, not \"0\""},
        {{"--t-end", "-0"}, "--t-end takes a number above 0, not \"-0\""},
        {{"--t-end", "-1"}, "--t-end takes a number above 0, not \"-1\""},
        {{"--t-end", "inf"}, "--t-end takes a finite decimal number, not \"inf\""},
        {{"--t-end", "nan"}, "not \"nan\""},
        {{"--t-end", "0x10"}, "--t-end takes a finite decimal number, not \"0x10\""},
        {{"--t-end", "1e400"}, "--t-end takes a number that a double can hold"},
        {{"--t-end", "1.8e308"}, "a double can hold"},
        {{"--t-end", "2e-324"}, "a double can hold"},
        {{"-o"}, "-o needs a value"},
        {{"--output="}, "--output needs a file name"},
        {{"--c", "5"}, "unknown option \"--c\""},
        {{"extra"}, "unexpected argument \"extra\""},
        {{"--", "--steps", "5"}, "unexpected argument \"--steps\""},
        {{"--help", "extra"}, "--help takes no other arguments"},
        {{"--version=1"}, "--version takes no value"},
        // Two steps of dt = T / 2 reach dt^2 - 2 dt + 1: past DBL_MAX from
        // the double after this T, which the next test takes.
        {{"--steps", "2", "--t-end", "2.6815615859885194e154"},
         "the step T / N = 1.3407807929942597e+154 makes the values grow past the range of a double at step 2: take "
         "more steps or a smaller --t-end"},
        {{"--steps", "3", "--t-end", "1e308"}, "past the range of a double at step 2"},
    };
    for (const auto& tc : cases) {
        test_support::expectRefused(ODE_EULER_PROGRAM, "ode-euler", tc.arguments, tc.complaint);
    }
}

// With T = 5e-324 the step is lost in 1 - dt, which rounds to 1. With T = 1.7976931348623157e308
// in one step the 1 is lost instead, leaving -T. In two steps the limit is dt = 2^512 =
// 1.3407807929942597e154, whose square 2^1024 is just past the largest double; the T here gives
// the double below it, and its square still prints as 1.79769e+308.
TEST(OdeEuler, TakesWhatLiesJustInsideEachRefusal) {
    const struct {
        std::vector<std::string> arguments;
        const char* output;
    } cases[] = {
        {{"--t-end", "5e-324", "--steps", "1"},
         "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 1 steps over [0, 5e-324]\n4.94066e-324 1\nODE_END\n"},
        {{"--t-end", "1.7976931348623157e308", "--steps", "1"},
         "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 1 steps over [0, 1.7976931348623157e+308]\n1.79769e+308 "
         "-1.79769e+308\nODE_END\n"},
        {{"--t-end", "2.681561585988519e154", "--steps", "2"},
         "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 2 steps over [0, 2.681561585988519e+154]\n1.34078e+154 "
         "-1.34078e+154\n2.68156e+154 1.79769e+308\nODE_END\n"},
        {{"--t-end", "+2", "--steps", "1", "--"},
         "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 1 steps over [0, 2]\n2 -1\nODE_END\n"},
    };
    for (const auto& tc : cases) {
        const ProgramResult result = odeEuler(tc.arguments);
        EXPECT_EQ(result.exitStatus, 0) << tc.output << result.err;
        EXPECT_EQ(result.out, tc.output);
    }
    // The most steps ODE counts: taken; with standard output closed the
    // first line that cannot be delivered ends the run.
    ProgramRun run;
    run.program = ODE_EULER_PROGRAM;
    run.arguments = {"--steps", "2147483647"};
    // Closing the stream keeps the test short: the run would otherwise write over two thousand
    // million lines. It also shows that lines for standard output go out as they are made, while
    // the table for a file is held whole.
    run.standardOutput = test_support::StandardOutput::Closed;
    const ProgramResult largest = runProgram(run);
    EXPECT_EQ(largest.exitStatus, 1);
    // A write to a closed descriptor fails with EBADF, which is the "Bad file descriptor" here.
    EXPECT_EQ(largest.err, "ode-euler: cannot write to standard output: Bad file descriptor\n");
}

// The table for a file is held whole before it is written: where it cannot
// be had, the memory line, exit status 1, nothing written.
TEST(OdeEuler, EndsWithTheMemoryLineWhereTheTableCannotBeHeld) {
    if (test_support::underAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space and cannot run under ulimit -v";
    }
    TemporaryDirectory dir;
    ProgramRun run;
    run.program = ODE_EULER_PROGRAM;
    // About 20 bytes a line, so the table needs some four times the limit set below. The file name
    // is relative and belongs to the temporary directory.
    run.arguments = {"--steps", "20000000", "-o", "table.txt"};  // about 400 MB of lines
    run.workingDirectory = dir.path();
    run.addressSpaceLimit = 100ULL * 1000 * 1000;
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ode-euler: could not get the memory for the table of 20000000 steps\n");
    // table.txt must not have been created, not even empty.
    EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{});
}

TEST(OdeEuler, ReportsAFileItCannotWrite) {
    TemporaryDirectory dir;
    // A directory in the place of the output file, for the case where replacing fails.
    fs::create_directory(dir.path() + "/folder.txt");
    // One case for each step that can fail: opening in an absent folder, replacing a directory,
    // and writing to Linux's /dev/full, which reports a full device. The wording is that of
    // ode-bvp with "table" for "profile".
    const struct {
        std::string path;
        std::string complaint;
    } cases[] = {
        {dir.path() + "/absent/t.txt",
         "cannot open the table file \"" + dir.path() + "/absent/t.txt\": No such file or directory"},
        {dir.path() + "/folder.txt", "cannot replace the table file \"" + dir.path() + "/folder.txt\": Is a directory"},
        {"/dev/full", "cannot write the table file \"/dev/full\": No space left on device"},
    };
    for (const auto& tc : cases) {
        const ProgramResult result = odeEuler({"-o", tc.path});
        EXPECT_EQ(result.exitStatus, 1) << tc.path;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "ode-euler: " + tc.complaint + "\n");
    }
    // Only the directory made above may remain, with no partial table beside it.
    EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{"folder.txt"});
}

TEST(OdeEuler, AnswersHelpAndVersionAndReportsLostOutput) {
    const ProgramResult help = odeEuler({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.err, "");
    // Matches at position 0 only, and includes the line's end, so the usage line is checked whole.
    EXPECT_EQ(help.out.rfind("usage: ode-euler [--steps N] [--t-end T] [-o FILE | --output FILE]\n", 0), 0U)
        << help.out;
    EXPECT_NE(help.out.find("euler_decay's N = 100 and T = 1,"), std::string::npos) << help.out;
    const ProgramResult version = odeEuler({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "ode-euler (ode-exercises) " ODE_VERSION "\n");

    // Without arguments the run writes the default table; with --help it writes the usage text.
    // Losing either has to be reported.
    ProgramRun run;
    run.program = ODE_EULER_PROGRAM;
    test_support::expectLostOutputReported(run, "ode-euler");
    run.arguments = {"--help"};
    test_support::expectLostOutputReported(run, "ode-euler");
}

}  // namespace
