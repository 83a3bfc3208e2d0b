#!/usr/bin/python3
"""Makes expected_output.txt apart from the project's code: the Euler
recurrence y <- dt * (-y) + y with t = k * dt for k = 1 ... 100, dt = 1/100,
in Python's IEEE doubles (each operation rounded on its own), each pair
printed with C's "%g %g", then the line ODE_END.  Writes
expected_output.txt beside this script, from any folder:
    tests/euler_decay/make_expected_output.py
"""
import os
steps = 100
dt = 1.0 / steps
y = 1.0
lines = []
for k in range(steps):
    y = dt * (-y) + y
    lines.append("%g %g\n" % ((k + 1) * dt, y))
lines.append("ODE_END\n")
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "expected_output.txt"), "w", encoding="ascii", newline="\n") as table:
    table.writelines(lines)
