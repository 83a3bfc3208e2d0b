// The Jacobi solver's assembly and solve, checked against closed forms, an
// independent tridiagonal (Thomas) solve and the exact solution of the
// continuous problem.
#include "bvp_solver/Jacobi.hpp"

#include "bvp_solver/problem.hpp"
#include "common/capture_stdout.hpp"
#include "tests/support/convergence_order.hpp"
#include "tests/support/run_program.hpp"
#include "tools/reference/reference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using common::CaptureStdout;

// A Jacobi object built with its announcement kept out of the test's output.
struct Quiet {
    CaptureStdout capture;
    Jacobi solver;
};

// The equation y'' + c y = 0 and its end values, without a grid.
struct Equation {
    double c;
    double xStart;
    double xEnd;
    double yStart;
    double yEnd;
};

void setUp(Jacobi& solver, const Equation& p, unsigned long n) {
    solver.c = p.c;
    solver.xStart = p.xStart;
    solver.xEnd = p.xEnd;
    solver.yStart = p.yStart;
    solver.yEnd = p.yEnd;
    solver.resize(n);
    solver.Init();
}

// Solves the finite-difference system for the interior values by the Thomas
// algorithm (tridiagonal elimination), written from the equations
// -y[i-1] + d*y[i] - y[i+1] = 0 with y[0] = yStart and y[n] = yEnd, apart
// from the solver under test.  Returns all n+1 grid values.
std::vector<double> thomasProfile(const Equation& p, unsigned long n) {
    if (n < 2) {
        throw std::invalid_argument("thomasProfile: the grid needs at least 2 intervals");
    }
    const double h = (p.xEnd - p.xStart) / static_cast<double>(n);
    const double d = 2.0 - p.c * h * h;
    const std::size_t m = n - 1;
    std::vector<double> rhs(m, 0.0);
    rhs[0] += p.yStart;
    rhs[m - 1] += p.yEnd;
    std::vector<double> upper(m, 0.0);
    std::vector<double> value(m, 0.0);
    // Forward sweep on the rows (-1, d, -1).
    upper[0] = -1.0 / d;
    value[0] = rhs[0] / d;
    for (std::size_t i = 1; i < m; ++i) {
        const double pivot = d + upper[i - 1];
        upper[i] = -1.0 / pivot;
        value[i] = (rhs[i] + value[i - 1]) / pivot;
    }
    std::vector<double> y(n + 1);
    y[0] = p.yStart;
    y[n] = p.yEnd;
    y[m] = value[m - 1];
    for (std::size_t i = m - 1; i >= 1; --i) {
        y[i] = value[i - 1] - upper[i - 1] * y[i + 1];
    }
    return y;
}

double maxAbs(const Eigen::VectorXd& v) { return v.cwiseAbs().maxCoeff(); }

TEST(JacobiConstruction, StartsEmptyAndAnnouncesItselfOnce) {
    CaptureStdout capture;
    const Jacobi solver;
    EXPECT_EQ(capture.text(), "Jacobi solver initialized.\n");
    EXPECT_EQ(solver.A.size(), 0);
    EXPECT_EQ(solver.b.size(), 0);
    EXPECT_EQ(solver.y.size(), 0);
}

TEST(JacobiConstruction, ItsDefaultsPoseYppPlusYOnTheUnitIntervalFromZeroToOne) {
    // Nothing set: c = 1 on [0, 1], y(0) = 0, y(1) = 1, whose solution is
    // sin(x) / sin(1); central differences are within h^2 of it.
    Quiet q;
    q.solver.resize(50);
    q.solver.Init();
    q.solver.Inv();
    EXPECT_EQ(q.solver.h, 1.0 / 50);
    EXPECT_EQ(q.solver.y(0), 0.0);
    EXPECT_EQ(q.solver.y(50), 1.0);
    EXPECT_LT(reference::largestProfileError(q.solver.y, 1.0), 1e-4);
    EXPECT_GT(reference::largestProfileError(q.solver.y, 1.0), 1e-8) << "a discrete solution, not the exact one";
}

TEST(JacobiConstruction, ItsDefaultsAreTheIntervalAndEndValuesOfBvpSolversProblem) {
    // bvp_solver sets only c and N and keeps the rest as constructed.
    const Quiet q;
    EXPECT_EQ(q.solver.xStart, bvp::problem.xStart);
    EXPECT_EQ(q.solver.xEnd, bvp::problem.xEnd);
    EXPECT_EQ(q.solver.yStart, bvp::problem.yStart);
    EXPECT_EQ(q.solver.yEnd, bvp::problem.yEnd);
}

TEST(JacobiConstruction, SizingAssemblingAndSolvingWriteNothing) {
    Quiet q;
    const std::string announced = q.capture.text();
    q.solver.resize(5);
    q.solver.Init();
    q.solver.Inv();
    EXPECT_EQ(q.capture.text(), announced);
}

TEST(JacobiResize, SizesAndZeroesEverythingAndKeepsTheScalars) {
    Quiet q;
    Jacobi& s = q.solver;
    s.resize(4);
    EXPECT_EQ(s.A.rows(), 3);
    EXPECT_EQ(s.A.cols(), 3);
    EXPECT_EQ(s.b.size(), 3);
    EXPECT_EQ(s.y.size(), 5);
    EXPECT_EQ(maxAbs(Eigen::Map<Eigen::VectorXd>(s.A.data(), s.A.size())), 0.0);
    EXPECT_EQ(maxAbs(s.b), 0.0);
    EXPECT_EQ(maxAbs(s.y), 0.0);

    s.c = 7.0;
    s.Init();
    s.Inv();
    const double h = s.h;
    s.resize(6);
    EXPECT_EQ(s.A.rows(), 5);
    EXPECT_EQ(s.A.cols(), 5);
    EXPECT_EQ(s.b.size(), 5);
    EXPECT_EQ(s.y.size(), 7);
    EXPECT_EQ(s.A.cwiseAbs().maxCoeff(), 0.0);
    EXPECT_EQ(maxAbs(s.b), 0.0);
    EXPECT_EQ(maxAbs(s.y), 0.0);
    EXPECT_EQ(s.h, h);
    EXPECT_EQ(s.c, 7.0);
}

TEST(JacobiResize, RefusesFewerThanTwoIntervals) {
    for (const unsigned long n : {0UL, 1UL}) {
        Quiet q;
        q.solver.resize(3);
        EXPECT_THROW(q.solver.resize(n), std::invalid_argument) << "N = " << n;
        EXPECT_EQ(q.solver.A.rows(), 2) << "a refused resize keeps the old sizes";
    }
}

TEST(JacobiInit, AssemblesTheFourIntervalSystem) {
    Quiet q;
    Jacobi& s = q.solver;
    s.resize(4);
    s.Init();
    EXPECT_EQ(s.h, 0.25);
    Eigen::Matrix3d expected;
    expected << 31.0 / 16, -1, 0,  //
        -1, 31.0 / 16, -1,         //
        0, -1, 31.0 / 16;
    EXPECT_EQ(s.A, Eigen::MatrixXd(expected));
    EXPECT_EQ(s.b, Eigen::Vector3d(0, 0, 1));
}

TEST(JacobiInit, OneInteriorPointGetsBothEndValues) {
    Quiet q;
    Jacobi& s = q.solver;
    s.c = 0.0;
    s.yStart = 2.0;
    s.yEnd = 3.0;
    s.resize(2);
    s.Init();
    ASSERT_EQ(s.b.size(), 1);
    EXPECT_EQ(s.b(0), 5.0);
    s.Inv();
    // y'' = 0: the middle of the straight line from 2 to 3.
    EXPECT_DOUBLE_EQ(s.y(1), 2.5);
}

TEST(JacobiInit, IsRepeatable) {
    for (const unsigned long n : {2UL, 3UL, 7UL}) {
        Quiet q;
        Jacobi& s = q.solver;
        setUp(s, {5.0, -1.0, 2.0, 0.5, -4.0}, n);
        const Eigen::MatrixXd A = s.A;
        const Eigen::VectorXd b = s.b;
        const double h = s.h;
        s.Init();
        EXPECT_EQ(s.A, A) << "N = " << n;
        EXPECT_EQ(s.b, b) << "N = " << n;
        EXPECT_EQ(s.h, h) << "N = " << n;
    }
}

TEST(JacobiInit, NeedsResizeFirst) {
    Quiet q;
    EXPECT_THROW(q.solver.Init(), std::logic_error);
}

TEST(JacobiInv, ThreeIntervalsMatchTheClosedForm) {
    // clang-format off
    const Equation cases[] = {
        {1.0, 0.0, 1.0, 0.0, 1.0},
        {20.0, 0.0, 1.0, 0.0, 1.0},
        {-3.0, 2.0, 5.0, 1.5, -2.0},
        {150.0, 0.0, 2.0, 4.0, 7.0},  // d < -1: no rows interchanged
        {13.5, 0.0, 1.0, 0.0, 1.0},   // d = 1/2 < 1: rows interchanged
    };
    // clang-format on
    for (const Equation& p : cases) {
        Quiet q;
        setUp(q.solver, p, 3);
        const double h = (p.xEnd - p.xStart) / 3.0;
        const double d = 2.0 - p.c * h * h;
        q.solver.Inv();
        const Eigen::VectorXd& y = q.solver.y;
        const double scale = std::abs(p.yStart) + std::abs(p.yEnd);
        EXPECT_NEAR(y(1), (d * p.yStart + p.yEnd) / (d * d - 1), 1e-13 * scale) << "c = " << p.c;
        EXPECT_NEAR(y(2), (p.yStart + d * p.yEnd) / (d * d - 1), 1e-13 * scale) << "c = " << p.c;
    }
}

TEST(JacobiInv, WithoutCurvatureGivesTheStraightLine) {
    // c = 0, and a zero-length interval (h = 0, diagonal exactly 2) whatever c.
    const struct {
        Equation problem;
        unsigned long n;
    } cases[] = {
        {{0.0, 0.0, 1.0, 0.0, 1.0}, 2},   {{0.0, 0.0, 1.0, 0.0, 1.0}, 10},   {{0.0, -3.0, 4.0, 2.0, -5.0}, 64},
        {{0.0, 0.0, 1.0, 1.0, 1.0}, 300}, {{50.0, 0.7, 0.7, -1.0, 3.0}, 40}, {{-9.0, 2.0, 2.0, 1.0, 2.0}, 5},
    };
    for (const auto& tc : cases) {
        Quiet q;
        setUp(q.solver, tc.problem, tc.n);
        q.solver.Inv();
        const Equation& p = tc.problem;
        for (unsigned long i = 0; i <= tc.n; ++i) {
            const double line = p.yStart + (p.yEnd - p.yStart) * static_cast<double>(i) / static_cast<double>(tc.n);
            EXPECT_NEAR(q.solver.y(static_cast<Eigen::Index>(i)), line, 1e-10)
                << "c = " << p.c << ", N = " << tc.n << ", i = " << i;
        }
    }
}

TEST(JacobiInv, AgreesWithAnIndependentTridiagonalSolve) {
    const Equation problems[] = {
        {200.0, 0.0, 1.0, 0.0, 1.0},
        {-40.0, 0.0, 1.0, 2.0, -1.0},
        {3.5, -2.0, 1.0, 0.25, 0.75},
    };
    for (const Equation& p : problems) {
        for (const unsigned long n : {2UL, 3UL, 17UL, 200UL, 500UL}) {
            Quiet q;
            setUp(q.solver, p, n);
            q.solver.Inv();
            const std::vector<double> expected = thomasProfile(p, n);
            const Eigen::Map<const Eigen::VectorXd> reference(expected.data(),
                                                              static_cast<Eigen::Index>(expected.size()));
            EXPECT_LE(maxAbs(q.solver.y - reference), 1e-9 * std::max(1.0, maxAbs(reference)))
                << "c = " << p.c << ", N = " << n;
        }
    }
}

TEST(JacobiInv, ConvergesToTheExactSolutionAtSecondOrder) {
    const auto error = [](unsigned long intervals) {
        Quiet q;
        q.solver.c = reference::specified.c;
        q.solver.resize(intervals);
        q.solver.Init();
        q.solver.Inv();
        return reference::largestProfileError(q.solver.y, reference::specified.c);
    };
    test_support::expectOrderOfConvergence(error, {200, 400, 800, 1600}, reference::centralDifferenceOrder);
}

TEST(JacobiInv, TheBuiltInRunIsWithinOneMillionthOfTheExactSolution) {
    // bvp_solver's own problem and grid, in double before any printing.
    Quiet q;
    Jacobi& s = q.solver;
    s.c = reference::specified.c;
    s.resize(reference::specified.intervals);
    s.Init();
    s.Inv();
    EXPECT_LT(reference::largestProfileError(s.y, reference::specified.c), 1e-6);
}

TEST(JacobiInv, KeepsTheExactEndValuesAndIsRepeatable) {
    Quiet q;
    Jacobi& s = q.solver;
    setUp(s, {12.0, 0.0, 1.0, 0.1, 0.3}, 50);
    const Eigen::MatrixXd A = s.A;
    const Eigen::VectorXd b = s.b;
    s.Inv();
    EXPECT_EQ(s.y(0), 0.1);
    EXPECT_EQ(s.y(50), 0.3);
    const Eigen::VectorXd first = s.y;
    s.Inv();
    EXPECT_EQ(s.y, first);
    EXPECT_EQ(s.A, A);
    EXPECT_EQ(s.b, b);
}

TEST(JacobiInv, ReadsCoefficientsOnlyThroughInitButEndValuesAgain) {
    Quiet q;
    Jacobi& s = q.solver;
    setUp(s, {12.0, 0.0, 1.0, 0.0, 1.0}, 20);
    s.Inv();
    const Eigen::VectorXd before = s.y;

    s.c = 99.0;  // not assembled yet
    s.Inv();
    EXPECT_EQ(s.y, before);

    s.yStart = -5.0;  // b still holds the old end values; only y's ends move
    s.yEnd = 8.0;
    s.Inv();
    EXPECT_EQ(s.y(0), -5.0);
    EXPECT_EQ(s.y(20), 8.0);
    EXPECT_EQ(s.y.segment(1, 19), before.segment(1, 19));
}

TEST(JacobiInv, ReversedIntervalGivesTheSameProfile) {
    Quiet forward;
    Quiet backward;
    setUp(forward.solver, {30.0, 1.0, 3.0, 0.0, 1.0}, 40);
    setUp(backward.solver, {30.0, 3.0, 1.0, 0.0, 1.0}, 40);
    EXPECT_LT(backward.solver.h, 0.0);
    forward.solver.Inv();
    backward.solver.Inv();
    EXPECT_EQ(backward.solver.A, forward.solver.A);
    EXPECT_EQ(backward.solver.y, forward.solver.y);
}

TEST(JacobiInv, RefusesASingularSystemAndKeepsTheOldProfile) {
    // d = 2 - c h^2 = 0 for N = 2, c = 8; d = 1 (d^2 = 1) for N = 3, c = 9;
    // an all-zero matrix when Init never ran: a zero pivot.  And a system
    // singular to working precision with no zero pivot: for N = 3 and
    // c = 9 - 9e-12, d^2 - 1 is about 2e-12, and y[1] = yEnd / (d^2 - 1)
    // overflows for yEnd = 1e308.
    const struct {
        double c;
        unsigned long n;
        bool assemble;
        double yEnd;
        const char* reason;
    } cases[] = {
        {8.0, 2, true, 1.0, "zero pivot in column 0"},
        {9.0, 3, true, 1.0, "zero pivot in column 1"},
        {1.0, 6, false, 1.0, "zero pivot in column 0"},
        {9.0 - 9e-12, 3, true, 1e308, "the solution is not finite: the system matrix is singular to working precision"},
        {9.0 - 9e-12, 3, true, -1e308, "the solution is not finite"},
        {200.0, 100, true, std::numeric_limits<double>::quiet_NaN(), "the solution is not finite"},
    };
    for (const auto& tc : cases) {
        Quiet q;
        Jacobi& s = q.solver;
        s.c = tc.c;
        s.yEnd = tc.yEnd;
        s.resize(tc.n);
        if (tc.assemble) {
            s.Init();
        }
        s.y.setConstant(42.0);
        try {
            s.Inv();
            ADD_FAILURE() << "no error for c = " << tc.c << ", N = " << tc.n << "; y = " << s.y.transpose();
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(tc.reason), std::string::npos) << error.what();
        }
        EXPECT_TRUE((s.y.array() == 42.0).all()) << "c = " << tc.c << ", N = " << tc.n;
    }
}

TEST(JacobiInv, NeedsResizeFirst) {
    Quiet q;
    EXPECT_THROW(q.solver.Inv(), std::logic_error);
}

TEST(JacobiInv, SolvesTheMatrixAsItIsNotAsInitLeftIt) {
    // A caller may change the public A after Init: an entry outside the band
    // sends it down the dense route, and y is still the solution of A x = b.
    for (const unsigned long n : {4UL, 40UL}) {
        Quiet q;
        Jacobi& s = q.solver;
        setUp(s, {200.0, 0.0, 1.0, 0.0, 1.0}, n);
        s.A(s.A.rows() - 1, 0) = 0.75;
        s.A(0, 1) = 3.0;
        s.Inv();
        const Eigen::VectorXd expected = s.A.fullPivLu().solve(s.b);
        EXPECT_LE(maxAbs(s.y.segment(1, s.b.size()) - expected), 1e-10 * maxAbs(expected)) << "N = " << n;
    }
}

TEST(JacobiBuild, EigenAssertionsAreLive) {
    // bvp_solver's build policy (eigen_assertions, which these tests are
    // compiled with too) keeps Eigen's own range checks in every build type,
    // in the units compiled as bvp_solver's own: this one's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Eigen::VectorXd v(2);
            v(5) = 1.0;
        },
        "Assertion .*index >= 0 && index < size\\(\\)");
}

TEST(JacobiBuild, TheLibraryItRunsOnKeepsEigensAssertions) {
    // And in linalg, where Eigen's factorisation, products and blocks run:
    // the very archive that bvp_solver links, each object of it that runs
    // them, calls the C library's assertion failure, which Eigen's checks
    // call and which a unit compiled with NDEBUG has none of.  (No input
    // of the library's can trip one of them: it checks its arguments
    // first.)
    test_support::ProgramRun symbols;
    symbols.program = NM_PROGRAM;
    symbols.arguments = {"-A", "--undefined-only", LINALG_LIBRARY};
    const test_support::ProgramResult result = test_support::runProgram(symbols);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string library = LINALG_LIBRARY;
    const std::string call = " U __assert_fail";
    for (const std::string object : {"tridiagonal_lu", "tridiagonal_inverse", "dense_inverse", "product", "inverse"}) {
        const std::string prefix = library + ":" + object + ".cpp.o:";
        bool calls = false;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            calls = calls || (line.rfind(prefix, 0) == 0 && line.size() > call.size() &&
                              line.compare(line.size() - call.size(), call.size(), call) == 0);
        }
        EXPECT_TRUE(calls) << object << ".cpp.o in " << library << " calls no __assert_fail: built with NDEBUG?";
    }
}

}  // namespace
