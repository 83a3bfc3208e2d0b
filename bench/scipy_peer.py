#!/usr/bin/python3
"""A second peer of bvp_solver: the same job with LAPACK's tridiagonal LU.

Assembles the dense 11999 x 11999 finite-difference matrix of
y'' + 200 y = 0 on [0, 1] with y(0) = 0 and y(1) = 1, factorises its three
diagonals with LAPACK's dgttrf (through scipy), forms the full inverse by
solving against the identity with dgttrs, multiplies it by the right-hand
side and writes the 12001 lines "x y" to the file named by the first
argument.  Prints the seconds spent in the inverse and the product.
"""
import sys
import time

import numpy as np
from scipy.linalg import lapack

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
dl, d, du, du2, ipiv, info = lapack.dgttrf(np.diag(A, -1), np.diag(A), np.diag(A, 1))
if info != 0:
    sys.exit(f"dgttrf: info = {info}")
inverse, info = lapack.dgttrs(dl, d, du, du2, ipiv, np.eye(n, order="F"), overwrite_b=True)
if info != 0:
    sys.exit(f"dgttrs: info = {info}")
interior = inverse @ b
seconds = time.perf_counter() - start

y = np.concatenate(([y_start], interior, [y_end]))
x = np.arange(N + 1) * h
np.savetxt(sys.argv[1], np.column_stack((x, y)), fmt="%g")
print(f"scipy dgttrf/dgttrs inverse and product: {seconds:.2f} s")
