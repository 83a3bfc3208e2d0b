"""What bvp_solver's peers share: its problem, assembled as it assembles it,
and its profile file, written as it writes it.

y'' + c y = 0 on [x_start, x_end], y(x_start) = y_start, y(x_end) = y_end,
by central differences on N intervals: the dense (N-1) x (N-1) matrix with
2 - c h^2 on the diagonal and -1 beside it, and the end values on the
right-hand side.  The values come from the command line, as
bench/compare takes them from the built tools/bvp_parameters:

    PEER.py OUTPUT_FILE --intervals N --c C --x-start A --x-end B --y-start YA --y-end YB
"""
import argparse

import numpy as np


def parse_arguments(description):
    """The output file and the problem, from the command line."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("output", help="the profile file to write")
    parser.add_argument("--intervals", type=int, required=True)
    parser.add_argument("--c", type=float, required=True)
    parser.add_argument("--x-start", type=float, required=True)
    parser.add_argument("--x-end", type=float, required=True)
    parser.add_argument("--y-start", type=float, required=True)
    parser.add_argument("--y-end", type=float, required=True)
    return parser.parse_args()


def assemble(problem):
    """The dense system matrix (zeros from np.zeros), the right-hand side and
    the grid spacing, with h = (x_end - x_start) / N and the diagonal
    2 - (c h) h, as bvp_solver computes them."""
    N = problem.intervals
    h = (problem.x_end - problem.x_start) / N
    n = N - 1
    A = np.zeros((n, n))
    idx = np.arange(n)
    A[idx, idx] = 2.0 - (problem.c * h) * h
    A[idx[1:], idx[:-1]] = -1.0
    A[idx[:-1], idx[1:]] = -1.0
    b = np.zeros(n)
    b[0] = problem.y_start
    b[-1] = problem.y_end
    return A, b, h


def write_profile(problem, h, interior):
    """The N + 1 records "i*h y_i", each number as C's %g writes it (the
    notation of a C++ stream in its default state)."""
    y = np.concatenate(([problem.y_start], interior, [problem.y_end]))
    x = np.arange(problem.intervals + 1) * h
    np.savetxt(problem.output, np.column_stack((x, y)), fmt="%g")
