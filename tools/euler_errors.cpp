// The Euler integrator's error, with ODE compiled as euler_decay compiles it.
#include "ODE.hpp"
#include "capture_stdout.hpp"
#include "convergence_errors.hpp"
#include "reference.hpp"

double eulerError(int steps) {
    const reference::CaptureStdout table(17);  // full precision
    {
        ODE ode;
        ode.steps = steps;
        ode.solve();
    }
    return reference::largestDecayError(table.text());
}
