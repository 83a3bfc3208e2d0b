// The boundary-value solver's error, with Jacobi compiled as bvp_solver
// compiles it.
#include "bvp_solver/Jacobi.hpp"
#include "bvp_solver/problem.hpp"
#include "common/capture_stdout.hpp"
#include "convergence_errors.hpp"
#include "tools/reference/reference.hpp"

double boundaryValueError(unsigned long intervals) {
    const common::CaptureStdout quiet;  // the solver announces itself
    Jacobi solver;
    solver.c = bvp::problem.c;
    solver.resize(intervals);
    solver.Init();
    solver.Inv();
    return reference::largestProfileError(solver.y, bvp::problem.c);
}
