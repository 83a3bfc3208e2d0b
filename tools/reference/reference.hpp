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

// A boundary-value problem y'' + c y = 0 on [xStart, xEnd] with
// y(xStart) = yStart and y(xEnd) = yEnd.
struct BoundaryValueProblem {
    double c;
    double xStart;
    double xEnd;
    double yStart;
    double yEnd;
};

// The exact solution at distance t from the left end, for L = xEnd - xStart:
// y = (yStart s(L - t) + yEnd s(t)) / s(L) with s = sin(k .) for c > 0 and
// sinh(k .) for c < 0 (k = sqrt |c|; L > 0, and sin(k L) != 0 for c > 0),
// the straight line for c = 0.  The ratios of hyperbolic sines are taken as
// exp(k (a - L)) expm1(-2 k a) / expm1(-2 k L), which neither overflows nor
// cancels, however large k L.
inline double exactProfile(double t, const BoundaryValueProblem& p) {
    const double length = p.xEnd - p.xStart;
    const double k = std::sqrt(std::abs(p.c));
    const auto ratio = [&](double a) {  // s(a) / s(L)
        if (p.c > 0.0) {
            return std::sin(k * a) / std::sin(k * length);
        }
        if (p.c < 0.0) {
            return std::exp(k * (a - length)) * std::expm1(-2.0 * k * a) / std::expm1(-2.0 * k * length);
        }
        return a / length;
    };
    return p.yStart * ratio(length - t) + p.yEnd * ratio(t);
}

// bvp_solver's form of the problem: y(0) = 0, y(1) = 1 (c > 0, sin(sqrt c) != 0).
inline double exactProfile(double x, double c) { return exactProfile(x, BoundaryValueProblem{c, 0.0, 1.0, 0.0, 1.0}); }

// The largest |y[i] - exact(i L / N)| over a profile of N + 1 grid values;
// the abscissa comes from the index, not from any printed x.
template <typename Profile>
double largestProfileError(const Profile& y, const BoundaryValueProblem& p) {
    const auto points = static_cast<std::size_t>(y.size());
    const double intervals = static_cast<double>(points - 1);
    const double length = p.xEnd - p.xStart;
    double worst = 0.0;
    for (std::size_t i = 0; i < points; ++i) {
        const double t = static_cast<double>(i) / intervals * length;
        const double value = static_cast<double>(y[static_cast<decltype(y.size())>(i)]);
        worst = std::max(worst, std::abs(value - exactProfile(t, p)));
    }
    return worst;
}

// On [0, 1] from 0 to 1.
template <typename Profile>
double largestProfileError(const Profile& y, double c) {
    return largestProfileError(y, BoundaryValueProblem{c, 0.0, 1.0, 0.0, 1.0});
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

// The order observed between a grid of n steps and a finer one of m > n:
// log(e_n / e_m) / log(m / n).
inline double observedOrder(double coarseError, double fineError, double n, double m) {
    return std::log(coarseError / fineError) / std::log(m / n);
}

}  // namespace reference
