// The Euler integrator's error, with ODE compiled as euler_decay compiles it.
#include "common/capture_stdout.hpp"
#include "convergence_errors.hpp"
#include "euler_decay/ODE.hpp"
#include "tools/reference/reference.hpp"

double eulerError(int steps) {
    const common::CaptureStdout table(17);  // full precision
    double y0 = 0.0;
    {
        ODE ode;
        ode.steps = steps;
        y0 = ode.y0;
        ode.solve();
    }
    return reference::largestDecayError(table.text(), y0);
}
