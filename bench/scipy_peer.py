#!/usr/bin/python3
"""A second peer of bvp_solver: the same job with LAPACK's tridiagonal LU.

Assembles the dense finite-difference matrix (peer_problem.py), factorises
its three diagonals with LAPACK's dgttrf (through scipy), forms the full
inverse by solving against the identity with dgttrs, multiplies it by the
right-hand side and writes the profile "x y" lines to the output file.
Prints the seconds spent in the inverse and the product.  Arguments: see
peer_problem.py.
"""
import sys
import time

import numpy as np
from scipy.linalg import lapack

import peer_problem

problem = peer_problem.parse_arguments(__doc__)
A, b, h = peer_problem.assemble(problem)
start = time.perf_counter()
dl, d, du, du2, ipiv, info = lapack.dgttrf(np.diag(A, -1), np.diag(A), np.diag(A, 1))
if info != 0:
    sys.exit(f"dgttrf: info = {info}")
inverse, info = lapack.dgttrs(dl, d, du, du2, ipiv, np.eye(A.shape[0], order="F"), overwrite_b=True)
if info != 0:
    sys.exit(f"dgttrs: info = {info}")
interior = inverse @ b
seconds = time.perf_counter() - start
peer_problem.write_profile(problem, h, interior)
print(f"scipy dgttrf/dgttrs inverse and product: {seconds:.2f} s")
