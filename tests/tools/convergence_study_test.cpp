// The convergence study (ode-convergence): central differences converge at
// order 2 and explicit Euler at order 1, on bvp_solver's problem and on
// others given as options; the data file holds both series for the plot,
// also on standard output; values it cannot use are refused in one line.
#include "tests/support/files.hpp"
#include "tests/support/lost_output.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sanitizers.hpp"
#include "tools/reference/reference.hpp"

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

struct Row {
    unsigned long n;
    double error;
    double order;  // 0 on the first row of a table
};

// The rows of the tables, in order; a line starting with a count opens or
// continues a table, any other line ends it.
std::vector<std::vector<Row>> tables(const std::string& text) {
    std::vector<std::vector<Row>> result;
    bool inTable = false;
    for (const std::string& line : splitLines(text)) {
        std::istringstream fields(line);
        Row row{0, 0.0, 0.0};
        if (fields >> row.n >> row.error) {
            fields >> row.order;
            if (!inTable) {
                result.emplace_back();
            }
            result.back().push_back(row);
            inTable = true;
        } else {
            inTable = false;
        }
    }
    return result;
}

ProgramResult study(const std::vector<std::string>& arguments, const std::string& folder = "") {
    ProgramRun run;
    run.program = CONVERGENCE_STUDY_PROGRAM;
    run.arguments = arguments;
    run.environment["OMP_NUM_THREADS"] = "4";
    run.workingDirectory = folder;
    return runProgram(run);
}

TEST(ConvergenceStudy, ObservesSecondOrderForTheSolverAndFirstForEuler) {
    TemporaryDirectory dir;
    const ProgramResult result = study({"--data", dir.path() + "/convergence.dat"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("bvp_solver's method: y'' + 200 y = 0 on [0, 1], y(0) = 0, y(1) = 1,", 0), 0U)
        << result.out;

    const auto found = tables(result.out);
    ASSERT_EQ(found.size(), 2U) << result.out;
    const double expected[] = {reference::centralDifferenceOrder, reference::eulerOrder};
    for (std::size_t t = 0; t < 2; ++t) {
        const auto& rows = found[t];
        ASSERT_EQ(rows.size(), 8U) << result.out;
        EXPECT_EQ(rows.front().n, 25U);
        EXPECT_EQ(rows.back().n, 3200U);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].n, 2 * rows[i - 1].n);
            EXPECT_LT(rows[i].error, rows[i - 1].error) << "table " << t << ", row " << i;
            if (rows[i].n >= 400) {
                EXPECT_NEAR(rows[i].order, expected[t], 0.1) << "table " << t << ", N = " << rows[i].n;
            }
        }
    }

    const auto data = readFile(dir.path() + "/convergence.dat");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->rfind("# bvp_solver's method", 0), 0U) << "a comment line names each block";
    EXPECT_NE(data->find("\n\n\n# euler_decay's method"), std::string::npos) << "two blank lines between the blocks";
    const auto blocks = tables(*data);
    ASSERT_EQ(blocks.size(), 2U);
    for (std::size_t t = 0; t < 2; ++t) {
        ASSERT_EQ(blocks[t].size(), 8U);
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(blocks[t][i].n, found[t][i].n);
            EXPECT_NEAR(blocks[t][i].error, found[t][i].error, 1e-4 * found[t][i].error)
                << "the table rounds to 5 digits";
        }
    }

    // "-" is standard output, which then carries the data alone, the same
    // bytes; no file named "-" appears.
    const ProgramResult piped = study({"--data", "-"}, dir.path());
    ASSERT_EQ(piped.exitStatus, 0) << piped.err;
    EXPECT_EQ(piped.out, *data);
    EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{"convergence.dat"});

    // A data file that is this very output comes after the tables, as a
    // shell's > would put it.
    const ProgramResult both = study({"--data", "/dev/stdout"});
    ASSERT_EQ(both.exitStatus, 0) << both.err;
    EXPECT_EQ(both.out, result.out + *data);
}

// Other problems given as options: the observed order of central
// differences is 2 only where the error is measured against the true exact
// solution, so it checks the general exact solution too (sines, hyperbolic
// sines, another interval, other end values, counts that do not double).
TEST(ConvergenceStudy, TakesAnotherProblemAndOtherCountsAsOptions) {
    const struct {
        std::vector<std::string> options;
        const char* title;
    } cases[] = {
        {{"--c", "-30", "--x-start", "1", "--x-end", "2", "--y-start", "1", "--y-end", "2"},
         "bvp_solver's method: y'' - 30 y = 0 on [1, 2], y(1) = 1, y(2) = 2,"},
        {{"--c=50", "--x-start=-1", "--x-end=2", "--y-start=0.5", "--y-end=-3"},
         "bvp_solver's method: y'' + 50 y = 0 on [-1, 2], y(-1) = 0.5, y(2) = -3,"},
        {{"--c", "-4000", "--y-start", "3"}, "bvp_solver's method: y'' - 4000 y = 0 on [0, 1], y(0) = 3, y(1) = 1,"},
    };
    for (const auto& tc : cases) {
        std::vector<std::string> arguments = tc.options;
        arguments.insert(arguments.end(), {"--intervals", "300,450,900,2000"});
        const ProgramResult result = study(arguments);
        ASSERT_EQ(result.exitStatus, 0) << tc.title << ": " << result.err;
        EXPECT_EQ(result.out.rfind(tc.title, 0), 0U) << result.out;
        const auto found = tables(result.out);
        ASSERT_EQ(found.size(), 2U) << result.out;
        for (std::size_t t = 0; t < 2; ++t) {
            ASSERT_EQ(found[t].size(), 4U) << result.out;
            EXPECT_EQ(found[t].back().n, 2000U);
            for (std::size_t i = 1; i < 4; ++i) {
                EXPECT_NEAR(found[t][i].order, t == 0 ? 2.0 : 1.0, 0.05) << tc.title << ", row " << i;
            }
        }
    }
}

// Only a positive multiple of pi is a resonance: near 0, sin(k L) is k L,
// and the problem is nearly y'' = 0, whose solution is the straight line.
TEST(ConvergenceStudy, TakesACoefficientNearZero) {
    for (const char* c : {"1e-31", "1e-300", "0", "-1e-300"}) {
        const ProgramResult result = study({"--c", c, "--intervals", "20,40"});
        EXPECT_EQ(result.exitStatus, 0) << c << ": " << result.err;
        const auto found = tables(result.out);
        ASSERT_EQ(found.size(), 2U) << result.out;
        EXPECT_LT(found[0].back().error, 1e-14) << c;
    }
}

TEST(ConvergenceStudy, RefusesWhatItCannotUseInOneLineWritingNothing) {
    const struct {
        std::vector<std::string> arguments;
        const char* complaint;
    } cases[] = {
        {{"--intervals", "1,2"}, "--intervals takes whole numbers from 2 up, in increasing order"},
        {{"--intervals", "50,25"}, "--intervals takes whole numbers from 2 up, in increasing order"},
        // Equal counts would print a row twice.
        {{"--intervals", "25,25"},
         "--intervals takes whole numbers from 2 up, in increasing order, separated by "
         "commas, not \"25,25\""},
        {{"--intervals", "2,2"}, "not \"2,2\""},
        {{"--intervals", "25,50,50"}, "not \"25,50,50\""},
        {{"--intervals", "0x10"}, "not \"0x10\""},
        {{"--intervals", "25,+50"}, "not \"25,+50\""},
        {{"--intervals", "25,,50"}, "not \"25,,50\""},
        {{"--intervals", "25,5e1"}, "not \"25,5e1\""},
        {{"--intervals", ""}, "--intervals takes whole numbers"},
        {{"--intervals", "25,3000000000"}, "N = 3000000000 is more steps than euler_decay counts"},
        {{"--intervals", "25,99999999999"}, "N = 99999999999 is more steps than euler_decay counts"},
        {{"--intervals", "25,2147483648"}, "N = 2147483648 is more steps than euler_decay counts (at most 2147483647)"},
        {{"--intervals", "25,99999999999999999999999"}, "is more steps than euler_decay counts"},
        {{"--c", "abc"}, "--c takes a finite decimal number, not \"abc\""},
        {{"--c", "inf"}, "--c takes a finite decimal number, not \"inf\""},
        {{"--c", "nan"}, "--c takes a finite decimal number"},
        {{"--c", "-inf"}, "--c takes a finite decimal number, not \"-inf\""},
        {{"--c", "0x10"}, "--c takes a finite decimal number, not \"0x10\""},
        {{"--c", "1e400"}, "--c takes a number that a double can hold"},
        {{"--y-start", "-1e400"}, "--y-start takes a number that a double can hold"},
        {{"--c", "2e-324"}, "--c takes a number that a double can hold"},
        {{"--c", " 5"}, "--c takes a finite decimal number"},
        {{"--y-end", "1x"}, "--y-end takes a finite decimal number, not \"1x\""},
        {{"--c", "9.869604401089358"}, "y'' + 9.869604401089358 y = 0 has no unique solution on [0, 1]"},
        {{"--c", "39.47841760435743", "--x-start", "2", "--x-end", "3"}, "has no unique solution on [2, 3]"},
        {{"--c", "1e300"}, "has no unique solution"},
        // 16 (2 - 2 cos(pi / 4)): C h^2 is the matrix's smallest eigenvalue
        // on 4 intervals.
        {{"--c", "9.372583002030478", "--intervals", "4,8"},
         "on N = 4 intervals the central-difference system of y'' + 9.372583002030478 y = 0 is singular to working "
         "precision"},
        {{"--x-end", "0"}, "the interval [0, 0] must have X_END above X_START"},
        {{"--x-start", "2"}, "the interval [2, 1] must have X_END above X_START"},
        {{"--x-start", "-1e308", "--x-end", "1e308"}, "at a finite distance"},
        {{"--data"}, "--data needs a value"},
        {{"--data="}, "--data needs a file name"},
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"extra"}, "unexpected argument \"extra\""},
        {{"--", "--c", "5"}, "unexpected argument \"--c\""},
        {{"--y", "5"}, "option \"--y\" is ambiguous: --y-start, --y-end"},
        {{"--help", "extra"}, "--help takes no other arguments"},
        {{"--help=x"}, "--help takes no value"},
    };
    for (const auto& tc : cases) {
        TemporaryDirectory dir;
        std::vector<std::string> arguments = tc.arguments;
        if (arguments.front() != "--data" && arguments.front() != "--data=" && arguments.front() != "--help") {
            arguments.insert(arguments.begin(), {"--data", "out.dat"});
        }
        const ProgramResult result = study(arguments, dir.path());
        EXPECT_EQ(result.exitStatus, 2) << tc.complaint;
        EXPECT_EQ(result.out, "") << tc.complaint;
        EXPECT_EQ(splitLines(result.err).size(), 1U) << result.err;
        EXPECT_EQ(result.err.rfind("ode-convergence: ", 0), 0U) << result.err;
        EXPECT_NE(result.err.find(tc.complaint), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("; see ode-convergence --help\n"), std::string::npos) << result.err;
        EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{}) << tc.complaint;
    }
}

// Just inside the refusals of the counts: 2 is the least, and a count just
// above the one before is taken.
TEST(ConvergenceStudy, TakesCountsJustInsideItsRefusals) {
    for (const char* counts : {"2,3", "25,26", "2"}) {
        const ProgramResult result = study({"--intervals", counts});
        EXPECT_EQ(result.exitStatus, 0) << counts << ": " << result.err;
        const auto found = tables(result.out);
        ASSERT_EQ(found.size(), 2U) << result.out;
        EXPECT_EQ(found[0].size(), std::string(counts).find(',') == std::string::npos ? 1U : 2U) << counts;
    }
}

// The titles name the problem with each number in its shortest form, so
// that a reader of the data file recovers it exactly.
TEST(ConvergenceStudy, NamesTheProblemWithNumbersThatReadBackExactly) {
    const ProgramResult result = study({"--c", "123.4567891", "--x-end", "0.5", "--y-start", "1e-05", "--y-end",
                                        "-0.30000000000000004", "--intervals", "20,40", "--data", "-"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out.rfind("# bvp_solver's method: y'' + 123.4567891 y = 0 on [0, 0.5], y(0) = 1e-05, y(0.5) = "
                               "-0.30000000000000004, central differences on N intervals\n",
                               0),
              0U)
        << result.out;
    EXPECT_NE(result.out.find("\n# euler_decay's method: y' = -y, y(0) = 1, explicit Euler in N steps over [0, 1]\n"),
              std::string::npos)
        << result.out;
}

// A grid too coarse for the oscillating solution (C h^2 > 1) is named in
// one warning line on standard error, and the study runs as usual.
TEST(ConvergenceStudy, WarnsOnceOfTheGridsTooCoarseForTheSolution) {
    const std::string rule =
        ": C h^2 is above 1, fewer than about six grid points per wavelength 2 pi / sqrt(C), so the grid cannot "
        "follow the solution; the smallest N that can is ";
    const struct {
        std::vector<std::string> arguments;
        std::string warning;  // empty: none
    } cases[] = {
        {{"--c", "1e12"},
         "ode-convergence: warning: the grids of N = 25, 50, 100, 200, 400, 800, 1600, 3200 intervals are too coarse "
         "for y'' + 1e+12 y = 0 on [0, 1]" +
             rule + "1000000\n"},
        {{"--c", "1000", "--intervals", "25,50"},
         "ode-convergence: warning: the grid of N = 25 intervals is too coarse for y'' + 1000 y = 0 on [0, 1]" + rule +
             "32\n"},
        {{"--c", "1000", "--intervals", "32,50"}, ""},
        {{"--c", "1e20", "--x-start", "-1e-5", "--x-end", "1e-5", "--intervals", "2,4"},
         "ode-convergence: warning: the grids of N = 2, 4 intervals are too coarse for y'' + 1e+20 y = 0 on [-1e-05, "
         "1e-05]" +
             rule + "200000\n"},
        {{"--c", "1e16", "--intervals", "2,4"},
         "ode-convergence: warning: the grids of N = 2, 4 intervals are too coarse for y'' + 1e+16 y = 0 on [0, 1]" +
             rule + "100000000\n"},
        {{"--c", "-1e12", "--intervals", "25,50"}, ""},
    };
    for (const auto& tc : cases) {
        const ProgramResult result = study(tc.arguments);
        EXPECT_EQ(result.exitStatus, 0) << tc.arguments[1] << ": " << result.err;
        EXPECT_EQ(result.err, tc.warning);
        EXPECT_EQ(tables(result.out).size(), 2U) << result.out;
    }
}

// A count the study takes but whose matrices no machine holds: the memory
// line names their size without overflowing (2 x 37 EB).
TEST(ConvergenceStudy, NamesTheMemoryOfTheLargestCountItTakes) {
    const ProgramResult result = study({"--c", "-1e20", "--intervals", "25,2147483647"});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "ode-convergence: could not get the memory for N = 2147483647: its two dense 2147483646 x 2147483646 "
              "matrices need about 7.4e+10 GB\n");
}

// A grid whose two matrices the process cannot get ends the study with the
// memory line and exit status 1, whatever the machine has: the allocation
// decides, not a rule of the study's own.
TEST(ConvergenceStudy, EndsWithTheMemoryLineWhereAGridsMatricesCannotBeHad) {
    if (test_support::underAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space and cannot run under ulimit -v";
    }
    TemporaryDirectory dir;
    ProgramRun run;
    run.program = CONVERGENCE_STUDY_PROGRAM;
    run.arguments = {"--intervals", "25,6000", "--data", "out.dat"};
    run.environment["OMP_NUM_THREADS"] = "4";
    run.workingDirectory = dir.path();
    run.addressSpaceLimit = 200ULL * 1000 * 1000;  // 6000 intervals need 2 x 288 MB
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "ode-convergence: could not get the memory for N = 6000: its two dense 5999 x 5999 matrices need about "
              "0.58 GB\n");
    EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{});
}

TEST(ConvergenceStudy, AnswersHelpAndVersionOnStandardOutput) {
    const ProgramResult help = study({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: ode-convergence [--c C]", 0), 0U) << help.out;
    EXPECT_NE(
        help.out.find("C = 200, [0, 1],\nY_START = 0, Y_END = 1, and the counts 25,50,100,200,400,800,1600,3200."),
        std::string::npos)
        << "bvp_solver's problem as the defaults: " << help.out;
    const ProgramResult version = study({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "ode-convergence (ode-exercises) " ODE_VERSION "\n");

    ProgramRun run;
    run.program = CONVERGENCE_STUDY_PROGRAM;
    run.arguments = {"--help"};
    test_support::expectLostOutputReported(run, "ode-convergence");
    run.arguments = {"--data", "-", "--intervals", "16,32"};
    test_support::expectLostOutputReported(run, "ode-convergence");
}

// The data file is written as bvp_solver writes its profile: a failure is
// one line with the step, the path and the system's reason, exit status 1,
// after the table.
TEST(ConvergenceStudy, ReportsADataFileItCannotWrite) {
    TemporaryDirectory dir;
    fs::create_directory(dir.path() + "/folder.dat");
    const struct {
        std::string path;
        std::string complaint;
    } cases[] = {
        {dir.path() + "/absent/out.dat",
         "cannot open the data file \"" + dir.path() + "/absent/out.dat\": No such file or directory"},
        {dir.path() + "/folder.dat", "cannot replace the data file \"" + dir.path() + "/folder.dat\": Is a directory"},
    };
    for (const auto& tc : cases) {
        const ProgramResult result = study({"--intervals", "16,32", "--data", tc.path});
        EXPECT_EQ(result.exitStatus, 1) << tc.path;
        EXPECT_EQ(tables(result.out).size(), 2U) << result.out;
        EXPECT_EQ(result.err, "ode-convergence: " + tc.complaint + "\n");
    }
    EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{"folder.dat"});
    EXPECT_EQ(test_support::directoryEntries(dir.path() + "/folder.dat"), std::vector<std::string>{});
}

}  // namespace
