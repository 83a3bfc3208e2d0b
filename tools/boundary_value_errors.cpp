// The boundary-value solver's error, with Jacobi compiled as bvp_solver
// compiles it.
#include "bvp_solver/Jacobi.hpp"
#include "common/capture_stdout.hpp"
#include "convergence_errors.hpp"
#include "tools/reference/reference.hpp"

double boundaryValueError(const reference::BoundaryValueProblem& problem, unsigned long intervals) {
    const common::CaptureStdout quiet;  // the solver announces itself
    Jacobi solver;
    solver.c = problem.c;
    solver.xStart = problem.xStart;
    solver.xEnd = problem.xEnd;
    solver.yStart = problem.yStart;
    solver.yEnd = problem.yEnd;
    solver.resize(intervals);
    solver.Init();
    solver.Inv();
    return reference::largestProfileError(solver.y, problem);
}
