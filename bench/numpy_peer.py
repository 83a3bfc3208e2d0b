#!/usr/bin/python3
"""The peer that bvp_solver is measured against: the same job in numpy.

Assembles the dense 11999 x 11999 finite-difference matrix of
y'' + 200 y = 0 on [0, 1] with y(0) = 0 and y(1) = 1, inverts it with
numpy.linalg.inv (LAPACK's LU with partial pivoting and a solve against the
identity), multiplies the inverse by the right-hand side and writes the
12001 lines "x y" to the file named by the first argument.
Prints the seconds spent in the inverse and the product.
"""
import sys
import time

import numpy as np

N = 12000
c = 200.0
y_start, y_end = 0.0, 1.0
h = 1.0 / N
n = N - 1

A = np.zeros((n, n))
idx = np.arange(n)
A[idx, idx] = 2.0 - (c * h) * h
A[idx[1:], idx[:-1]] = -1.0
A[idx[:-1], idx[1:]] = -1.0
b = np.zeros(n)
b[0] = y_start
b[-1] = y_end

start = time.perf_counter()
interior = np.linalg.inv(A) @ b
seconds = time.perf_counter() - start

y = np.concatenate(([y_start], interior, [y_end]))
x = np.arange(N + 1) * h
np.savetxt(sys.argv[1], np.column_stack((x, y)), fmt="%g")
print(f"numpy inverse and product: {seconds:.2f} s")
