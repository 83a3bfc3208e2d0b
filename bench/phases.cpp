// How long each step of bvp_solver's run takes, measured in one process
// that takes the Jacobi class through the program's steps one by one, each
// step the class's own:
//
//   build/bench/phases OUTPUT_FILE
//
// Prints one line of milliseconds:
//   resize=... init=... inv=... save=... exit=... total=...
//     resize   Jacobi::resize: the matrix and vectors, the band's pages
//     init     Jacobi::Init: the assembly
//     inv      Jacobi::Inv: the structure check, the factorisation and the
//              full inverse with the product added up on the way, the
//              inverse freed
//     save     Jacobi::Save of the profile to OUTPUT_FILE, flushed to the disk
//     exit     the destructor: freeing the system matrix and the vectors
//     total    all of them
// What the whole process costs beyond these (starting, loading, ending) is
// what a timing of bvp_solver itself shows above `total`.
#include "bench/arguments.hpp"
#include "bvp_solver/Jacobi.hpp"
#include "bvp_solver/problem.hpp"
#include "common/capture_stdout.hpp"

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds since `mark`, which moves on to now.
double lap(Clock::time_point& mark) {
    const Clock::time_point now = Clock::now();
    const double milliseconds = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
    return milliseconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto stop =
            bench::readArguments(argc, argv, "Times each step of bvp_solver's run, writing its profile.")) {
        return *stop;
    }
    const Clock::time_point start = Clock::now();
    Clock::time_point mark = start;
    double resize = 0, init = 0, inv = 0, save = 0, exit = 0;
    {
        const common::CaptureStdout quiet;  // the announcement and the confirmation
        auto solver = std::make_unique<Jacobi>();
        solver->c = bvp::problem.c;
        lap(mark);
        solver->resize(bvp::problem.intervals);
        resize = lap(mark);
        solver->Init();
        init = lap(mark);
        solver->Inv();
        inv = lap(mark);
        solver->Save(argv[1]);
        save = lap(mark);
        solver.reset();
        exit = lap(mark);
    }
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("resize=%.2f init=%.2f inv=%.2f save=%.2f exit=%.2f total=%.2f\n", resize, init, inv, save, exit,
                total);
    return 0;
}
