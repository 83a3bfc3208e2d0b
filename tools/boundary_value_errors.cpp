// The boundary-value solver's error, with Jacobi compiled as bvp_solver
// compiles it.
#include "Jacobi.hpp"
#include "capture_stdout.hpp"
#include "convergence_errors.hpp"
#include "problem.hpp"
#include "reference.hpp"

double boundaryValueError(unsigned long intervals) {
    const common::CaptureStdout quiet;  // the solver announces itself
    Jacobi solver;
    solver.c = bvp::problem.c;
    solver.resize(intervals);
    solver.Init();
    solver.Inv();
    return reference::largestProfileError(solver.y, bvp::problem.c);
}
