// The ODE class: its table for chosen parameters, written out by hand from
// the Euler recurrence, and its error against the exact solution exp(-t).
#include "euler_decay/ODE.hpp"

#include "common/capture_stdout.hpp"
#include "tests/support/convergence_order.hpp"
#include "tests/support/files.hpp"
#include "tools/reference/reference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>

namespace {

using common::CaptureStdout;
using test_support::splitLines;

struct Table {
    std::string solved;     // what solve() wrote
    std::string destroyed;  // what the destructor wrote
};

Table run(std::optional<int> steps, double tEnd = 1.0, double y0 = 1.0) {
    CaptureStdout capture;
    std::string solved;
    {
        ODE ode;
        ode.tEnd = tEnd;
        ode.y0 = y0;
        if (steps) {
            ode.steps = *steps;
        }
        ode.solve();
        solved = capture.text();
    }
    return {solved, capture.text().substr(solved.size())};
}

TEST(ODE, WritesTheEulerTableForItsParameters) {
    const struct {
        const char* name;
        int steps;
        double tEnd;
        double y0;
        const char* table;
    } cases[] = {
        {"one step lands on exactly zero", 1, 1.0, 1.0, "1 0\n"},
        {"two steps", 2, 1.0, 1.0, "0.5 0.5\n1 0.25\n"},
        {"a step past the stable range", 1, 3.0, 1.0, "3 -2\n"},
        {"a negative start", 2, 1.0, -2.0, "0.5 -1\n1 -0.5\n"},
        {"no steps", 0, 1.0, 1.0, ""},
        {"a negative count", -3, 1.0, 1.0, ""},
        {"small times in exponent notation", 2, 1e-4, 1.0, "5e-05 0.99995\n0.0001 0.9999\n"},
        {"small values in exponent notation", 2, 1.0, 3e-5, "0.5 1.5e-05\n1 7.5e-06\n"},
    };
    for (const auto& tc : cases) {
        const Table table = run(tc.steps, tc.tEnd, tc.y0);
        EXPECT_EQ(table.solved, tc.table) << tc.name;
        EXPECT_EQ(table.destroyed, "ODE_END\n") << tc.name;
    }
}

TEST(ODE, DefaultsToOneHundredStepsFromOneOverTheUnitInterval) {
    const Table table = run(std::nullopt);
    const auto lines = splitLines(table.solved);
    ASSERT_EQ(lines.size(), 100U);
    EXPECT_EQ(lines.front(), "0.01 0.99");
    EXPECT_EQ(lines[1], "0.02 0.9801");
    EXPECT_EQ(lines.back(), "1 0.366032");
}

TEST(ODE, SolvingTwiceWritesTheSameTableAndChangesNothing) {
    CaptureStdout capture;
    ODE ode;
    ode.steps = 4;
    ode.solve();
    const std::string once = capture.text();
    ode.solve();
    EXPECT_EQ(capture.text(), once + once);
    EXPECT_EQ(ode.y0, 1.0);
    EXPECT_EQ(ode.tEnd, 1.0);
    EXPECT_EQ(ode.steps, 4);
}

TEST(ODE, SaysOdeEndWhenDestroyedEvenWithoutSolving) {
    CaptureStdout capture;
    { const ODE ode; }
    EXPECT_EQ(capture.text(), "ODE_END\n");
}

TEST(ODE, RoundsTheProductBeforeTheSum) {
    // With dt = 0.1 the eighth step takes y = 0.4782969 to 0.43046721 when
    // dt*(-y) is rounded before y is added, and to the next double up when
    // the two are fused into one multiply-add.  Full precision shows which.
    const CaptureStdout capture(17);
    {
        ODE ode;
        ode.steps = 10;
        ode.solve();
    }
    const auto lines = splitLines(capture.text());
    ASSERT_EQ(lines.size(), 11U);
    EXPECT_EQ(lines[6], "0.70000000000000007 0.47829690000000002");
    EXPECT_EQ(lines[7], "0.80000000000000004 0.43046720999999999");
}

TEST(ODE, ErrorAgainstTheExactDecayShrinksInProportionToTheStep) {
    const auto error = [](unsigned long steps) {
        const CaptureStdout table(17);
        {
            ODE ode;
            ode.steps = static_cast<int>(steps);
            ode.solve();
        }
        return reference::largestDecayError(table.text(), 1.0);
    };
    // The leading error term at t is t e^-t dt / 2, largest at t = 1.
    EXPECT_NEAR(error(100), std::exp(-1.0) / 2 / 100, 1e-4);
    test_support::expectOrderOfConvergence(error, {100, 200, 400, 800}, reference::eulerOrder);
}

}  // namespace
