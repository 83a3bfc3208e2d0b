// The convergence study: central differences converge at order 2, explicit
// Euler at order 1, and the data file holds both series for the plot.
#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"
#include "tools/reference/reference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

// The rows of the two tables, in order; a line starting with a count opens
// or continues a table, any other line ends it.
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

TEST(ConvergenceStudy, ObservesSecondOrderForTheSolverAndFirstForEuler) {
    TemporaryDirectory dir;
    ProgramRun run;
    run.program = CONVERGENCE_STUDY_PROGRAM;
    run.arguments = {"--data", dir.path() + "/convergence.dat"};
    run.environment["OMP_NUM_THREADS"] = "4";
    const ProgramResult result = runProgram(run);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");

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
}

TEST(ConvergenceStudy, RefusesUnknownArguments) {
    ProgramRun run;
    run.program = CONVERGENCE_STUDY_PROGRAM;
    run.arguments = {"--bogus"};
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("usage"), std::string::npos);
}

}  // namespace
