// ODE: the decay equation y' = -y from y(0) = y0 over [0, tEnd], integrated
// with `steps` explicit Euler steps; solve() prints "t y" after every step.
#pragma once

#include <cfloat>
#include <iostream>

// Every operation of the step is rounded to double on its own; a compiler
// that evaluates double expressions in a wider format cannot build this.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must not use wider intermediates");

class ODE {
public:
    double y0;
    double tEnd;
    int steps;

    ODE() : y0(1.0), tEnd(1.0), steps(100) {}

    ~ODE() { std::cout << "ODE_END" << std::endl; }

    // Writes one line per step: the time reached and the value reached.  The
    // step is y <- dt*(-y) + y with the product rounded before the sum (the
    // build forbids fusing the two), and t = (i+1)*dt is formed afresh each
    // step rather than accumulated.  A count of 0 or less writes nothing.
    void solve() {
        const double dt = tEnd / static_cast<double>(steps);
        double y = y0;
        for (int i = 0; i < steps; ++i) {
            y = dt * (-y) + y;
            const double t = static_cast<double>(i + 1) * dt;
            std::cout << t << " " << y << std::endl;
        }
    }
};
