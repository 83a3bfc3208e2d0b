// The largest error against the exact solution of each program's method on
// a grid of the given size.  Each is defined in a translation unit of its
// own, compiled with the flags of the program whose class it runs.
#pragma once

#include "tools/reference/reference.hpp"

// Jacobi (as in bvp_solver) on `problem` with `intervals` intervals.  What
// the class raises passes through (std::bad_alloc when the matrices do not
// fit, std::runtime_error for a singular system).
double boundaryValueError(const reference::BoundaryValueProblem& problem, unsigned long intervals);

// ODE (as in euler_decay) on euler_decay's problem with `steps` steps.
double eulerError(int steps);
