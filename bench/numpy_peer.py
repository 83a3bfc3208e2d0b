#!/usr/bin/python3
"""The peer that bvp_solver is measured against: the same job in numpy.

Assembles the dense 11999 x 11999 finite-difference matrix (peer_problem.py),
inverts it with numpy.linalg.inv (LAPACK's LU with partial pivoting and a
solve against the identity), multiplies the inverse by the right-hand side
and writes the 12001 lines "x y" to the file named by the first argument.
Prints the seconds spent in the inverse and the product.
"""
import sys
import time

import numpy as np

import peer_problem

A, b = peer_problem.assemble()
start = time.perf_counter()
interior = np.linalg.inv(A) @ b
seconds = time.perf_counter() - start
peer_problem.write_profile(sys.argv[1], interior)
print(f"numpy inverse and product: {seconds:.2f} s")
