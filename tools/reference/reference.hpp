// The two problems the programs solve, as the programs pose them, with their
// exact solutions, the largest-error measures and the orders the methods
// are expected to show.  Shared by the tests, the tools and the benchmarks;
// the programs keep their own parameters compiled into their entries.
//
// Nothing here includes Jacobi.hpp or ODE.hpp: each consumer compiles those
// classes with their own program's flags.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>

namespace reference {

// bvp_solver: y'' + c y = 0 on [0, 1], y(0) = 0, y(1) = 1, N intervals.
struct BoundaryValueProblem {
    double c = 200.0;
    unsigned long intervals = 12000;
    double xStart = 0.0;
    double xEnd = 1.0;
    double yStart = 0.0;
    double yEnd = 1.0;
};
inline constexpr BoundaryValueProblem boundaryValueProblem{};

// Central differences are second order: halving h quarters the error.
inline constexpr double centralDifferenceOrder = 2.0;

// The exact solution of y'' + c y = 0, y(0) = 0, y(1) = 1 (c > 0, sin(sqrt c) != 0).
inline double exactProfile(double x, double c = boundaryValueProblem.c) {
    const double k = std::sqrt(c);
    return std::sin(k * x) / std::sin(k);
}

// The largest |y[i] - exact(i / N)| over a profile of N + 1 grid values on
// [0, 1]; the abscissa comes from the index, not from any printed x.
template <typename Profile>
double largestProfileError(const Profile& y, double c = boundaryValueProblem.c) {
    const auto points = static_cast<std::size_t>(y.size());
    const double intervals = static_cast<double>(points - 1);
    double worst = 0.0;
    for (std::size_t i = 0; i < points; ++i) {
        const double x = static_cast<double>(i) / intervals;
        worst = std::max(worst, std::abs(static_cast<double>(y[static_cast<decltype(y.size())>(i)]) - exactProfile(x, c)));
    }
    return worst;
}

// euler_decay: y' = -y, y(0) = 1 on [0, 1], 100 explicit Euler steps.
struct DecayProblem {
    double y0 = 1.0;
    double tEnd = 1.0;
    int steps = 100;
};
inline constexpr DecayProblem decayProblem{};

// Explicit Euler is first order: halving the step halves the error.
inline constexpr double eulerOrder = 1.0;

inline double exactDecay(double t, double y0 = decayProblem.y0) { return y0 * std::exp(-t); }

// The largest |y - exact(t)| over the "t y" lines of a decay table (as ODE
// writes it; print it at full precision for an error below 1e-6); reading
// stops at the first line that is not two numbers (ODE_END).
inline double largestDecayError(const std::string& table, double y0 = decayProblem.y0) {
    std::istringstream lines(table);
    double t = 0.0;
    double y = 0.0;
    double worst = 0.0;
    while (lines >> t >> y) {
        worst = std::max(worst, std::abs(y - exactDecay(t, y0)));
    }
    return worst;
}

// The order observed between two grids, the second twice as fine.
inline double observedOrder(double coarseError, double fineError) { return std::log2(coarseError / fineError); }

}  // namespace reference
