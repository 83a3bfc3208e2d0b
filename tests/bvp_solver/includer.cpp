// A program that uses the Jacobi class as a student would write one: it
// solves y'' + c y = 0 on [0, 1] from y(0) = 0 to y(1) = Y_END on N
// intervals and saves the profile where bvp_solver saves its own,
// $HOME/Data/test03/C200N20.JACOBI.  A failed solve or save ends it with
// the reason on standard error and status 1, before anything is written.
//
//     includer C N Y_END      (C and Y_END as strtod reads them, hexadecimal too)
//
// For the compile test of what linalg's includers must be compiled with,
// and, built with the flags of several includers, for runs of the whole
// class in a program of its own.
#include "bvp_solver/Jacobi.hpp"
#include "bvp_solver/problem.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    const char* home = std::getenv("HOME");
    if (argc != 4 || home == nullptr) {
        std::cerr << "usage: HOME=folder includer C N Y_END" << std::endl;
        return 2;
    }
    Jacobi solver;
    solver.c = std::strtod(argv[1], nullptr);
    solver.yEnd = std::strtod(argv[3], nullptr);
    try {
        solver.resize(std::strtoul(argv[2], nullptr, 10));
        solver.Init();
        solver.Inv();
        solver.Save(bvp::outputDirectory(home) / bvp::profileFileName);
    } catch (const std::exception& error) {
        std::cerr << "includer: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
