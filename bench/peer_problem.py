"""What bvp_solver's peers share: its problem, assembled as it assembles it,
and its profile file, written as it writes it.

y'' + 200 y = 0 on [0, 1], y(0) = 0, y(1) = 1, by central differences on
N = 12000 intervals: the dense (N-1) x (N-1) matrix with 2 - c h^2 on the
diagonal and -1 beside it, and the end values on the right-hand side.
"""
import numpy as np

N = 12000
c = 200.0
y_start, y_end = 0.0, 1.0
h = 1.0 / N


def assemble():
    """The dense system matrix (zeros from np.zeros) and the right-hand side."""
    n = N - 1
    A = np.zeros((n, n))
    idx = np.arange(n)
    A[idx, idx] = 2.0 - (c * h) * h
    A[idx[1:], idx[:-1]] = -1.0
    A[idx[:-1], idx[1:]] = -1.0
    b = np.zeros(n)
    b[0] = y_start
    b[-1] = y_end
    return A, b


def write_profile(path, interior):
    """The N + 1 records "i*h y_i", each number as C's %g writes it (the
    notation of a C++ stream in its default state)."""
    y = np.concatenate(([y_start], interior, [y_end]))
    x = np.arange(N + 1) * h
    np.savetxt(path, np.column_stack((x, y)), fmt="%g")
