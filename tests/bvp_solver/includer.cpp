// A program that uses the Jacobi class as a student would write it, for
// the compile test of the settings that linalg's includers must take.
#include "bvp_solver/Jacobi.hpp"

int main() {
    Jacobi solver;
    solver.resize(10);
    solver.Init();
    solver.Inv();
    return 0;
}
