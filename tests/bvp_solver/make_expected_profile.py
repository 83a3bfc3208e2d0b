#!/usr/bin/python3
"""Writes the profile that bvp_solver must produce, by an independent route.

Assembles the dense 11999 x 11999 central-difference matrix of
y'' + 200 y = 0 on [0, 1], y(0) = 0, y(1) = 1, inverts it with numpy's
LAPACK inverse (dense LU with partial pivoting), multiplies by the
right-hand side and prints the 12001 records "i*h y_i" with C's %g, which
is the notation of a C++ stream in its default state.

    /usr/bin/python3 tests/bvp_solver/make_expected_profile.py > tests/bvp_solver/expected_profile.txt
"""
import sys

import numpy as np

N = 12000
c = 200.0
y_start, y_end = 0.0, 1.0
h = (1.0 - 0.0) / N
n = N - 1

A = np.zeros((n, n))
i = np.arange(n)
A[i, i] = 2.0 - (c * h) * h
A[i[1:], i[:-1]] = -1.0
A[i[:-1], i[1:]] = -1.0
b = np.zeros(n)
b[0] = y_start
b[-1] = y_end

interior = np.linalg.inv(A) @ b
y = np.concatenate(([y_start], interior, [y_end]))
out = sys.stdout
for k in range(N + 1):
    out.write("%g %g\n" % (float(k) * h, y[k]))
