#!/usr/bin/python3
"""The peer that bvp_solver is measured against: the same job in numpy.

Assembles the dense finite-difference matrix (peer_problem.py), inverts it
with numpy.linalg.inv (LAPACK's LU with partial pivoting and a solve against
the identity), multiplies the inverse by the right-hand side and writes the
profile "x y" lines to the output file.  Prints the seconds spent in the
inverse and the product.  Arguments: see peer_problem.py.
"""
import time

import numpy as np

import peer_problem

problem = peer_problem.parse_arguments(__doc__)
A, b, h = peer_problem.assemble(problem)
start = time.perf_counter()
interior = np.linalg.inv(A) @ b
seconds = time.perf_counter() - start
peer_problem.write_profile(problem, h, interior)
print(f"numpy inverse and product: {seconds:.2f} s")
