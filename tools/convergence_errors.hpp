// The largest error against the exact solution of each program's method on
// a grid of the given size.  Each is defined in a translation unit of its
// own, compiled with the flags of the program whose class it runs.
#pragma once

// Jacobi (as in bvp_solver) on bvp_solver's problem with `intervals`
// intervals.
double boundaryValueError(unsigned long intervals);

// ODE (as in euler_decay) on euler_decay's problem with `steps` steps.
double eulerError(int steps);
