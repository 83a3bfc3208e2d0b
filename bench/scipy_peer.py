#!/usr/bin/python3
"""A second peer of bvp_solver: the same job with LAPACK's tridiagonal LU.

Assembles the dense 11999 x 11999 finite-difference matrix (peer_problem.py),
factorises its three diagonals with LAPACK's dgttrf (through scipy), forms
the full inverse by solving against the identity with dgttrs, multiplies it
by the right-hand side and writes the 12001 lines "x y" to the file named by
the first argument.  Prints the seconds spent in the inverse and the product.
"""
import sys
import time

import numpy as np
from scipy.linalg import lapack

import peer_problem

A, b = peer_problem.assemble()
start = time.perf_counter()
dl, d, du, du2, ipiv, info = lapack.dgttrf(np.diag(A, -1), np.diag(A), np.diag(A, 1))
if info != 0:
    sys.exit(f"dgttrf: info = {info}")
inverse, info = lapack.dgttrs(dl, d, du, du2, ipiv, np.eye(A.shape[0], order="F"), overwrite_b=True)
if info != 0:
    sys.exit(f"dgttrs: info = {info}")
interior = inverse @ b
seconds = time.perf_counter() - start
peer_problem.write_profile(sys.argv[1], interior)
print(f"scipy dgttrf/dgttrs inverse and product: {seconds:.2f} s")
