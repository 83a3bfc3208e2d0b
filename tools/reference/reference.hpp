// The oracles: the exact solutions of the two problems, the largest-error
// measures against them, and the orders of convergence the methods must
// show.  Shared by the tests, the convergence study and the benchmarks.
//
// `specified` restates the programs' parameters as the problem statement
// gives them, on purpose: a test that took them from the programs' own
// headers (bvp_solver/problem.hpp) could not catch a wrong value there.
// The tools take the programs' values and pass them in.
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

// As the problem statement poses them.
struct Specified {
    double c = 200.0;                 // bvp_solver: y'' + c y = 0 on [0, 1], y(0) = 0, y(1) = 1,
    unsigned long intervals = 12000;  // on N intervals
    double decayStart = 1.0;          // euler_decay: y' = -y, y(0) = 1 on [0, 1],
    int decaySteps = 100;             // in 100 explicit Euler steps
};
inline constexpr Specified specified{};

// Central differences are second order: halving h quarters the error.
inline constexpr double centralDifferenceOrder = 2.0;

// The exact solution of y'' + c y = 0, y(0) = 0, y(1) = 1 (c > 0,
// sin(sqrt c) != 0).
inline double exactProfile(double x, double c) {
    const double k = std::sqrt(c);
    return std::sin(k * x) / std::sin(k);
}

// The largest |y[i] - exact(i / N)| over a profile of N + 1 grid values on
// [0, 1]; the abscissa comes from the index, not from any printed x.
template <typename Profile>
double largestProfileError(const Profile& y, double c) {
    const auto points = static_cast<std::size_t>(y.size());
    const double intervals = static_cast<double>(points - 1);
    double worst = 0.0;
    for (std::size_t i = 0; i < points; ++i) {
        const double x = static_cast<double>(i) / intervals;
        const double value = static_cast<double>(y[static_cast<decltype(y.size())>(i)]);
        worst = std::max(worst, std::abs(value - exactProfile(x, c)));
    }
    return worst;
}

// Explicit Euler is first order: halving the step halves the error.
inline constexpr double eulerOrder = 1.0;

inline double exactDecay(double t, double y0) { return y0 * std::exp(-t); }

// The largest |y - exact(t)| over the "t y" lines of a decay table (as ODE
// writes it; print it at full precision for an error below 1e-6); reading
// stops at the first line that is not two numbers (ODE_END).
inline double largestDecayError(const std::string& table, double y0) {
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
