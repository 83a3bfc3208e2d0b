// ode-bvp: the profile of any problem of bvp_solver's kind, run as a user
// runs it.  With the defaults its records are bvp_solver's file byte for
// byte (the checked-in expected profile); for other problems the comment
// line names exactly the problem given and the records follow the exact
// solution; what it cannot use is refused at the edge; a grid too coarse
// for the solution gets a warning; a large solve says what it takes.
#include "tests/support/files.hpp"
#include "tests/support/lost_output.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sanitizers.hpp"
#include "tests/tools/refusals.hpp"
#include "tools/reference/reference.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

// Runs the ode-bvp program as a child process and checks its exit status, its standard output, its
// standard error and the files it leaves. Most tests go through this helper, which sets
// OMP_NUM_THREADS to 4 and hands the arguments to runProgram; tests that need more, such as an
// address space limit, fill in a ProgramRun themselves. Results are compared as exact text where
// the wording or the bytes are fixed, and against reference::exactProfile where the numbers carry
// a discretisation error. Tests of files work in a TemporaryDirectory, whose listing afterwards
// shows what a run created.
ProgramResult odeBvp(const std::vector<std::string>& arguments, const std::string& folder = "") {
    ProgramRun run;
    run.program = ODE_BVP_PROGRAM;
    run.arguments = arguments;
    run.environment["OMP_NUM_THREADS"] = "4";
    run.workingDirectory = folder;
    return runProgram(run);
}

// The line ode-bvp puts before the records. The checked-in profile of bvp_solver does not have it,
// so comparisons with that file prepend it.
const std::string defaultComment = "# ode-bvp: y'' + 200 y = 0 on [0, 1], y(0) = 0, y(1) = 1, N = 12000\n";

// bvp_solver's whole problem: two 1.15 GB matrices.
TEST(OdeBvp, WithTheDefaultsItsRecordsAreBvpSolversFileByteForByte) {
    // The expected profile is dereferenced further down, so the test has to stop here when the
    // file could not be read.
    const auto expected = readFile(BVP_SOLVER_EXPECTED_PROFILE);
    ASSERT_TRUE(expected);
    TemporaryDirectory dir;
    const ProgramResult toFile = odeBvp({"-o", dir.path() + "/profile.txt"});
    ASSERT_EQ(toFile.exitStatus, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    // The announcement goes to standard error even though the run succeeds, so the profile stays
    // clean of it. Its figure is two matrices of 11999 x 11999 doubles: 16 x 11999^2 = 2303616016
    // bytes, about 2.3 GB.
    EXPECT_EQ(toFile.err,
              "ode-bvp: solving on N = 12000 intervals: its two dense 11999 x 11999 matrices need about 2.3 GB, and "
              "the time grows with N^2: (N / 12000)^2 = 1 times bvp_solver's run\n");
    EXPECT_EQ(readFile(dir.path() + "/profile.txt"), defaultComment + *expected);

    const ProgramResult toStandardOutput = odeBvp({});
    ASSERT_EQ(toStandardOutput.exitStatus, 0) << toStandardOutput.err;
    EXPECT_EQ(toStandardOutput.out, defaultComment + *expected);
}

// One line of the profile. x is the distance from the start of the interval, not the coordinate:
// on [-0.25, 0.5] it runs from 0 to 0.75.
struct Record {
    double x;
    double y;
};

// Parses the lines after the comment line, which is why the loop starts at 1; element i of the
// result is then grid point i. The checks are EXPECT, because gtest's ASSERT macros cannot be used
// in a function that returns a value. A malformed line is reported and still gets a record, so the
// later ones keep their index.
std::vector<Record> records(const std::vector<std::string>& lines) {
    std::vector<Record> result;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        Record r{0.0, 0.0};
        std::string rest;
        EXPECT_TRUE(fields >> r.x >> r.y) << lines[i];
        // A third field on the line would be read here, so the check holds a record to exactly
        // two.
        EXPECT_FALSE(fields >> rest) << lines[i];
        result.push_back(r);
    }
    return result;
}

// The comment line names the very problem given, each number in its
// shortest form; the records are N + 1 lines "distance value" that follow
// the exact solution of that problem, with the end values exact.
TEST(OdeBvp, NamesTheProblemItWasGivenAndSolvesIt) {
    // The same problem is given twice, as options for the program and as numbers for the reference
    // solution, in the order C, x start, x end, y start, y end; the two must be changed together.
    // The cases cover a C above, below and at 0, an interval that does not start at 0, the option
    // forms "--c 1000" and "--c=-30", and the abbreviation --int. In doubles 0.1 + 0.2 is
    // 0.30000000000000004, so that comment line shows whether the shortest form keeps the last
    // digits.
    const struct {
        std::vector<std::string> options;
        reference::BoundaryValueProblem problem;
        unsigned long n;
        const char* comment;
    } cases[] = {
        {{"--c", "1000", "--intervals", "1000"},
         {1000.0, 0.0, 1.0, 0.0, 1.0},
         1000,
         "# ode-bvp: y'' + 1000 y = 0 on [0, 1], y(0) = 0, y(1) = 1, N = 1000"},
        {{"--c=-30", "--x-start=1", "--x-end=2", "--y-start=1", "--y-end=2", "--intervals=300"},
         {-30.0, 1.0, 2.0, 1.0, 2.0},
         300,
         "# ode-bvp: y'' - 30 y = 0 on [1, 2], y(1) = 1, y(2) = 2, N = 300"},
        {{"--c", "123.4567891", "--x-start", "-0.25", "--x-end", "0.5", "--y-start", "1e-05", "--y-end", "-3",
          "--intervals", "400"},
         {123.4567891, -0.25, 0.5, 1e-05, -3.0},
         400,
         "# ode-bvp: y'' + 123.4567891 y = 0 on [-0.25, 0.5], y(-0.25) = 1e-05, y(0.5) = -3, N = 400"},
        {{"--c", "0", "--y-start", "0.1", "--y-end", "0.30000000000000004", "--int", "7"},
         {0.0, 0.0, 1.0, 0.1, 0.1 + 0.2},
         7,
         "# ode-bvp: y'' + 0 y = 0 on [0, 1], y(0) = 0.1, y(1) = 0.30000000000000004, N = 7"},
    };
    for (const auto& tc : cases) {
        const ProgramResult result = odeBvp(tc.options);
        ASSERT_EQ(result.exitStatus, 0) << tc.comment << ": " << result.err;
        EXPECT_EQ(result.err, "") << tc.comment;
        const std::vector<std::string> lines = splitLines(result.out);
        // The comment line and N + 1 records: N = 7 gives 9 lines. This is an ASSERT because the
        // lines are indexed below.
        ASSERT_EQ(lines.size(), tc.n + 2) << tc.comment;
        EXPECT_EQ(lines.front(), tc.comment);
        const std::vector<Record> found = records(lines);
        const reference::BoundaryValueProblem& p = tc.problem;
        const double length = p.xEnd - p.xStart;
        double largest = 0.0;
        for (std::size_t i = 0; i < found.size(); ++i) {
            // The distance from the start, which is both what the record holds and what
            // exactProfile takes.
            const double t = length * static_cast<double>(i) / static_cast<double>(tc.n);
            // Six significant digits round a value by at most half a unit in the sixth, which is
            // 5e-6 of it at worst (near 1.00000). At i = 0 the tolerance is 0, so the first
            // distance has to be exactly 0.
            EXPECT_NEAR(found[i].x, t, 5e-6 * std::abs(t)) << tc.comment << ", record " << i;
            largest = std::max(largest, std::abs(found[i].y - reference::exactProfile(t, p)));
        }
        // The largest value of the exact solution on the same grid gives the error its scale. A
        // tolerance relative to the value at the point itself would shrink to nothing where an
        // oscillating solution crosses zero.
        double amplitude = 0.0;
        for (std::size_t i = 0; i <= tc.n; ++i) {
            amplitude = std::max(amplitude, std::abs(reference::exactProfile(
                                                length * static_cast<double>(i) / static_cast<double>(tc.n), p)));
        }
        EXPECT_LT(largest, 1e-2 * amplitude) << tc.comment << ": the discretisation's error, not another problem's";
        // A default stream writes six significant digits, as the records do, so the end values can
        // be compared as text: 0.30000000000000004 becomes "0.3". Text leaves no tolerance, unlike
        // the check of the points between.
        std::ostringstream ends;
        ends << p.yStart << '\n' << p.yEnd;
        EXPECT_EQ(lines[1], "0 " + splitLines(ends.str())[0]) << tc.comment;
        // The value is what follows the last space; the distance before it was checked as a number
        // above.
        EXPECT_EQ(lines.back().substr(lines.back().find(' ') + 1), splitLines(ends.str())[1]) << tc.comment;
    }
}

// -o FILE and --output FILE hold what standard output would, and replace
// a longer file whole; - is standard output, and no file "-" appears.
TEST(OdeBvp, WritesTheSameBytesToAFileAsToStandardOutput) {
    TemporaryDirectory dir;
    const std::vector<std::string> problem = {"--c", "50", "--intervals", "60"};
    const ProgramResult reference = odeBvp(problem);
    ASSERT_EQ(reference.exitStatus, 0) << reference.err;
    // Far longer than the 62 lines the run writes, so a file that was overwritten in place without
    // being cut short would still end in x's and fail the comparison.
    test_support::writeFile(dir.path() + "/old.txt", std::string(100000, 'x'));
    // The ways to spell the option: short and long, value apart, after "=" or joined on, and the
    // abbreviation --out. The names are relative, so the files land in the run's working
    // directory, which is the temporary one.
    const struct {
        std::vector<std::string> output;
        const char* file;  // nullptr: standard output
    } cases[] = {
        {{"-o", "old.txt"}, "old.txt"},   {{"--output", "new.txt"}, "new.txt"},  {{"--output=eq.txt"}, "eq.txt"},
        {{"-ojoined.txt"}, "joined.txt"}, {{"--out", "short.txt"}, "short.txt"}, {{"-o", "-"}, nullptr},
    };
    for (const auto& tc : cases) {
        std::vector<std::string> arguments = problem;
        arguments.insert(arguments.end(), tc.output.begin(), tc.output.end());
        const ProgramResult result = odeBvp(arguments, dir.path());
        ASSERT_EQ(result.exitStatus, 0) << tc.output.front() << ": " << result.err;
        EXPECT_EQ(result.err, "");
        if (tc.file == nullptr) {
            EXPECT_EQ(result.out, reference.out);
        } else {
            EXPECT_EQ(result.out, "") << tc.file;
            EXPECT_EQ(readFile(dir.path() + "/" + tc.file), reference.out) << tc.file;
        }
    }
    // The listing would also show a file named "-" or a leftover of the writing. The vectors are
    // compared in order, and the names here are in alphabetical order; a new case's file has to be
    // put in its place.
    EXPECT_EQ(test_support::directoryEntries(dir.path()),
              (std::vector<std::string>{"eq.txt", "joined.txt", "new.txt", "old.txt", "short.txt"}));
}

// C h^2 <= 1 is the rule, decided in floating point: 1024 (1/32)^2 is 1
// exactly.  Only a C above 0 oscillates.  The profile is written all the
// same, with exit status 0.
TEST(OdeBvp, WarnsOfAGridTooCoarseForItsSolutionNamingTheSmallestThatWould) {
    // With C = 1000 on [0, 1], N = 31 gives 1000 / 961 = 1.04, above 1, and N = 32 gives 1000 /
    // 1024 = 0.98, so 32 is the least. C = 1e6 has its limit at N = sqrt(C) = 1000. C = -1e6 on 25
    // intervals would be far over the limit, but its solution does not oscillate and no warning
    // comes.
    const struct {
        const char* c;
        const char* n;
        const char* least;  // nullptr: no warning
        const char* shown;  // C as the warning writes it
    } cases[] = {
        {"1000", "25", "32", "1000"},    {"1000", "31", "32", "1000"}, {"1000", "32", nullptr, ""},
        {"1000", "50", nullptr, ""},     {"1024", "31", "32", "1024"}, {"1024", "32", nullptr, ""},
        {"1e6", "999", "1000", "1e+06"}, {"1e6", "1000", nullptr, ""}, {"-1e6", "25", nullptr, ""},
        {"1e-300", "2", nullptr, ""},
    };
    for (const auto& tc : cases) {
        const ProgramResult result = odeBvp({"--c", tc.c, "--intervals", tc.n});
        EXPECT_EQ(result.exitStatus, 0) << tc.c << ", " << tc.n << ": " << result.err;
        EXPECT_EQ(splitLines(result.out).size(), std::stoul(tc.n) + 2) << "the profile is written all the same";
        if (tc.least == nullptr) {
            EXPECT_EQ(result.err, "") << tc.c << ", " << tc.n;
        } else {
            // At the limit h = 1 / sqrt(C), so a wavelength of 2 pi / sqrt(C) spans 2 pi = 6.28
            // steps: the "about six" of the message. C appears in its shortest form, so the
            // argument 1e6 comes back as 1e+06.
            EXPECT_EQ(result.err, std::string("ode-bvp: warning: the grid of N = ") + tc.n +
                                      " intervals is too coarse for y'' + " + tc.shown +
                                      " y = 0 on [0, 1]: C h^2 is above 1, fewer than about six grid points per "
                                      "wavelength 2 pi / sqrt(C), so the grid cannot follow the solution; the "
                                      "smallest N that can is " +
                                      tc.least + "\n");
        }
    }
}

// Matrices above 100 MB are announced: 16 (N - 1)^2 bytes pass it from
// N = 2502 on.
TEST(OdeBvp, SaysWhatALargeSolveTakesBeforeIt) {
    // N = 2501 needs 16 x 2500^2 = 100000000 bytes, which is exactly 100 MB and not above it, so
    // nothing is said. N = 2502 needs 100080016.
    const ProgramResult below = odeBvp({"--intervals", "2501"});
    EXPECT_EQ(below.exitStatus, 0) << below.err;
    EXPECT_EQ(below.err, "");
    const ProgramResult above = odeBvp({"--intervals", "2502"});
    EXPECT_EQ(above.exitStatus, 0) << above.err;
    EXPECT_EQ(above.err,
              "ode-bvp: solving on N = 2502 intervals: its two dense 2501 x 2501 matrices need about 0.1 GB, and the "
              "time grows with N^2: (N / 12000)^2 = 0.0435 times bvp_solver's run\n");
}

// Hands the arguments to expectRefused with a complaint that may be just part of the message.
// Numbers are refused for their form (hexadecimal, inf, a leading space), for a value no double
// holds, or for the problem they make. 2e-324 is less than half the smallest double above 0 and
// would round to 0. C = 9.869604401089358 is pi^2, where sin(sqrt(C) x) vanishes at both ends of
// [0, 1]. On 4 intervals the difference system has its own such value, 32 (1 - cos(pi / 4)) =
// 9.372583. After "--" an option counts as a plain argument, so -o is unexpected there.
TEST(OdeBvp, RefusesWhatItCannotUseAtTheEdgeInOneLineWritingNothing) {
    const struct {
        std::vector<std::string> arguments;
        const char* complaint;
    } cases[] = {
        {{"--intervals", "1"}, "--intervals takes a whole number from 2 up, not \"1\""},
        {{"--intervals", "2147483647"},
         "--intervals 2147483647 is more intervals than the solver's grid counts (at most 2147483646)"},
        {{"--intervals", "99999999999999999999999"}, "is more intervals than the solver's grid counts"},
        {{"--intervals", "5e1"}, "--intervals takes a whole number from 2 up, not \"5e1\""},
        {{"--intervals", "0x10"}, "not \"0x10\""},
        {{"--intervals", "-5"}, "not \"-5\""},
        {{"--intervals", ""}, "not \"\""},
        {{"--c", "0x10"}, "--c takes a finite decimal number, not \"0x10\""},
        {{"--c", "inf"}, "--c takes a finite decimal number, not \"inf\""},
        {{"--c", "-inf"}, "not \"-inf\""},
        {{"--c", "nan"}, "not \"nan\""},
        {{"--c", "1e400"}, "--c takes a number that a double can hold"},
        {{"--y-start", "1.8e308"}, "--y-start takes a number that a double can hold"},
        {{"--y-start", "-1.8e308"}, "a double can hold"},
        {{"--y-start", "2e-324"}, "a double can hold"},
        {{"--y-start", "1e"}, "--y-start takes a finite decimal number, not \"1e\""},
        {{"--y-start", " 5"}, "not \" 5\""},
        {{"--y-start", "+-5"}, "not \"+-5\""},
        {{"--x-end", "0"}, "the interval [0, 0] must have X_END above X_START"},
        {{"--c", "9.869604401089358"}, "y'' + 9.869604401089358 y = 0 has no unique solution on [0, 1]"},
        {{"--c", "9.372583002030478", "--intervals", "4"},
         "on N = 4 intervals the central-difference system of y'' + 9.372583002030478 y = 0 is singular"},
        {{"-o"}, "-o needs a value"},
        {{"--output"}, "--output needs a value"},
        {{"--output="}, "--output needs a file name"},
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"-q"}, "unknown option \"-q\""},
        {{"--x", "1"}, "option \"--x\" is ambiguous: --x-start, --x-end"},
        {{"extra"}, "unexpected argument \"extra\""},
        {{"--", "-o"}, "unexpected argument \"-o\""},
        {{"--help", "extra"}, "--help takes no other arguments"},
        {{"--version", "--c", "1"}, "--version takes no other arguments"},
        {{"--help=x"}, "--help takes no value"},
    };
    for (const auto& tc : cases) {
        std::vector<std::string> arguments = tc.arguments;
        // Puts a small grid in front, so that a case which is wrongly accepted solves 4 intervals
        // instead of the default 12000 with its 2.3 GB. It has to go in front: a case such as a
        // bare -o tests an option with nothing after it, and a case's own --intervals is the one
        // complained of.
        arguments.insert(arguments.begin(), {"--intervals", "4"});
        // The case's own first argument is now at index 2. --help and --version take no other
        // arguments, so the added pair would itself be refused, hiding what the case tests; it is
        // taken out again. "--help=x" does not match and keeps the pair.
        if (arguments[2] == "--help" || arguments[2] == "--version") {
            arguments.erase(arguments.begin(), arguments.begin() + 2);
        }
        test_support::expectRefused(ODE_BVP_PROGRAM, "ode-bvp", arguments, tc.complaint);
    }
}

// Just inside each refusal: taken.
TEST(OdeBvp, TakesWhatLiesJustInsideEachRefusal) {
    // Counterparts of the refusals: the smallest N, the largest finite doubles of both signs,
    // 5e-324 as the smallest double above 0, one plus sign, an interval one double wide, a C near
    // pi^2 and a "--" with nothing after it. A case needs at least two arguments, because the
    // failure message prints the second.
    const std::vector<std::vector<std::string>> cases = {
        {"--intervals", "2"},
        {"--y-start", "1.7976931348623157e308", "--intervals", "2"},
        {"--y-start", "-1.7976931348623157e308", "--intervals", "2"},
        {"--y-start", "5e-324", "--intervals", "2"},
        {"--y-start", "+5", "--intervals", "2"},
        {"--x-end", "5e-324", "--intervals", "2"},
        {"--c", "9.8696", "--intervals", "4"},
        {"--intervals", "4", "--"},
    };
    for (const auto& arguments : cases) {
        const ProgramResult result = odeBvp(arguments);
        EXPECT_EQ(result.exitStatus, 0) << arguments.front() << " " << arguments[1] << ": " << result.err;
        // rfind with position 0 can match only at the start, so this asks whether the output
        // begins with the comment line.
        EXPECT_EQ(result.out.rfind("# ode-bvp: ", 0), 0U) << result.out;
    }
    // The most intervals the class counts: taken, and the memory then
    // decides (2 x 37 EB); the line names it without overflowing.
    const ProgramResult largest = odeBvp({"--c", "-1e20", "--intervals", "2147483646"});
    EXPECT_EQ(largest.exitStatus, 1) << largest.err;
    EXPECT_EQ(largest.out, "");
    EXPECT_NE(largest.err.find("ode-bvp: could not get the memory for N = 2147483646: its two dense 2147483645 x "
                               "2147483645 matrices need about 7.4e+10 GB\n"),
              std::string::npos)
        << largest.err;
}

// Matrices the process cannot get end the run with the memory line and
// exit status 1, whatever the machine has: the allocation decides.
TEST(OdeBvp, EndsWithTheMemoryLineWhereItsMatricesCannotBeHad) {
    if (test_support::underAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space and cannot run under ulimit -v";
    }
    TemporaryDirectory dir;
    // Built by hand because odeBvp has no parameter for the address space limit.
    ProgramRun run;
    run.program = ODE_BVP_PROGRAM;
    run.arguments = {"--intervals", "6000", "-o", "out.txt"};
    run.environment["OMP_NUM_THREADS"] = "4";
    run.workingDirectory = dir.path();
    // The limit is below even one of the matrices, so the run fails however much memory the
    // machine has.
    run.addressSpaceLimit = 200ULL * 1000 * 1000;  // 6000 intervals need 2 x 288 MB
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "ode-bvp: solving on N = 6000 intervals: its two dense 5999 x 5999 matrices need about 0.58 GB, and the "
              "time grows with N^2: (N / 12000)^2 = 0.25 times bvp_solver's run\n"
              "ode-bvp: could not get the memory for N = 6000: its two dense 5999 x 5999 matrices need about 0.58 "
              "GB\n");
    // out.txt must not exist: a run that fails for want of memory leaves no empty or partial file.
    EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{});
}

// The file is written by bvp_solver's file step: a failure is one line
// with the step, the path and the system's reason, exit status 1.
TEST(OdeBvp, ReportsAFileItCannotWrite) {
    TemporaryDirectory dir;
    // A directory under the output's name: it cannot be replaced by a file.
    fs::create_directory(dir.path() + "/folder.txt");
    // The cases fail at different steps, and the message names the step: opening, where the folder
    // is absent; replacing, where a directory is in the way; and writing, where Linux's /dev/full
    // answers writes with "No space left on device".
    const struct {
        std::string path;
        std::string complaint;
    } cases[] = {
        {dir.path() + "/absent/out.txt",
         "cannot open the profile file \"" + dir.path() + "/absent/out.txt\": No such file or directory"},
        {dir.path() + "/folder.txt",
         "cannot replace the profile file \"" + dir.path() + "/folder.txt\": Is a directory"},
        {"/dev/full", "cannot write the profile file \"/dev/full\": No space left on device"},
    };
    for (const auto& tc : cases) {
        const ProgramResult result = odeBvp({"--intervals", "16", "-o", tc.path});
        EXPECT_EQ(result.exitStatus, 1) << tc.path;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "ode-bvp: " + tc.complaint + "\n");
    }
    // Nothing may be left over from the failed attempts, neither beside the target nor inside the
    // directory that stood in its way.
    EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{"folder.txt"});
    EXPECT_EQ(test_support::directoryEntries(dir.path() + "/folder.txt"), std::vector<std::string>{});
}

TEST(OdeBvp, AnswersHelpAndVersionAndReportsLostOutput) {
    const ProgramResult help = odeBvp({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: ode-bvp [--c C] [--x-start X]", 0), 0U) << help.out;
    EXPECT_NE(help.out.find("bvp_solver's C = 200, [0, 1], Y_START = 0, Y_END = 1 and N = 12000,"), std::string::npos)
        << "bvp_solver's problem as the defaults: " << help.out;
    const ProgramResult version = odeBvp({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // ODE_VERSION is a string literal from the build, joined to its neighbours by the compiler.
    EXPECT_EQ(version.out, "ode-bvp (ode-exercises) " ODE_VERSION "\n");

    // Output can be lost on two paths, the profile and the help text, so both are tried with the
    // same run. The grid is small because the profile is solved before it can be lost.
    ProgramRun run;
    run.program = ODE_BVP_PROGRAM;
    run.arguments = {"--intervals", "16"};
    test_support::expectLostOutputReported(run, "ode-bvp");
    run.arguments = {"--help"};
    test_support::expectLostOutputReported(run, "ode-bvp");
}

}  // namespace
