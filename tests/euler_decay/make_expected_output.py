#!/usr/bin/python3
"""Makes expected_output.txt apart from the project's code: the Euler
recurrence y <- dt * (-y) + y with t = k * dt for k = 1 ... 100, dt = 1/100,
in Python's IEEE doubles (each operation rounded on its own), each pair
printed with C's "%g %g", then the line ODE_END.  Run from the repository's
root:
    python3 tests/euler_decay/make_expected_output.py > tests/euler_decay/expected_output.txt
"""
steps = 100
dt = 1.0 / steps
y = 1.0
for k in range(steps):
    y = dt * (-y) + y
    print("%g %g" % ((k + 1) * dt, y))
print("ODE_END")
