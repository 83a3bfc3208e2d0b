// ode-bvp: the profile of y'' + C y = 0 on [X_START, X_END] with
// y(X_START) = Y_START and y(X_END) = Y_END, solved as bvp_solver solves
// its own problem, for any problem of that kind.
//
//   ode-bvp [--c C] [--x-start X] [--x-end X] [--y-start Y] [--y-end Y]
//           [--intervals N] [-o FILE | --output FILE]
//   ode-bvp --help | --version
//
// The very Jacobi class, compiled as bvp_solver compiles it, takes the
// same route: resize(N), Init(), Inv(), the full inverse of the dense
// system.  The output is a comment line naming the problem,
//     # ode-bvp: y'' + 200 y = 0 on [0, 1], y(0) = 0, y(1) = 1, N = 12000
// (each number in the shortest form that reads back to the same double),
// then the records Jacobi::Save writes (profile_records.hpp): with the
// defaults, bvp_solver's problem (problem.hpp), bvp_solver's file byte for
// byte.  FILE is replaced as bvp_solver replaces its profile
// (common/replace_file.hpp); "-", the default, is standard output.
//
// The command line is ode-convergence's (problem_options.hpp), with its
// refusals (exit status 2); a grid too coarse for an oscillating solution
// gets a warning.  Before a solve whose matrices pass 100 MB it says on
// standard error what they take; where they cannot be had it ends with the
// memory line.  A failure on the way ends it with one line and status 1.
#include "bvp_solver/Jacobi.hpp"
#include "bvp_solver/problem.hpp"
#include "bvp_solver/profile_records.hpp"
#include "common/capture_stdout.hpp"
#include "common/replace_file.hpp"
#include "common/standard_output.hpp"
#include "problem_options.hpp"
#include "tools/reference/reference.hpp"

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>

// Jacobi is compiled here as in bvp_solver: with Eigen's assertions live.
#if defined(NDEBUG)
#error "ode-bvp is built with Eigen's assertions live: NDEBUG must not be defined"
#endif

namespace {

struct Settings {
    reference::BoundaryValueProblem problem{bvp::problem.c, bvp::problem.xStart, bvp::problem.xEnd, bvp::problem.yStart,
                                            bvp::problem.yEnd};
    unsigned long intervals = bvp::problem.intervals;
    std::string output = "-";
};

// The most intervals the class takes: it counts the grid's N + 1 points in
// an int.
constexpr unsigned long largestCount = 2147483646;

// Matrices above this size are announced before the solve.
constexpr double announcedBytes = 100e6;

void usage(const std::string& program) {
    using tools::shortest;
    const Settings defaults;
    const reference::BoundaryValueProblem& p = defaults.problem;
    const std::string indent(program.size() + 8, ' ');
    std::cout << "usage: " << program << " [--c C] [--x-start X] [--x-end X] [--y-start Y] [--y-end Y]\n"
              << indent << "[--intervals N] [-o FILE | --output FILE]\n"
              << "       " << program << " --help | --version\n"
              << "Writes the profile of y'' + C y = 0, y(X_START) = Y_START, y(X_END) = Y_END,\n"
              << "solved as bvp_solver solves it: central differences on N intervals, through\n"
              << "the full inverse of the dense system.  A comment line names the problem, then\n"
              << "come the lines \"x y\", x being the distance from X_START.  Defaults:\n"
              << "bvp_solver's C = " << shortest(p.c) << ", " << tools::interval(p.xStart, p.xEnd)
              << ", Y_START = " << shortest(p.yStart) << ", Y_END = " << shortest(p.yEnd)
              << " and N = " << defaults.intervals << ",\n"
              << "with which the lines after the comment are bvp_solver's file.  FILE - (the\n"
              << "default) is standard output.  See " << program << "(1).\n";
}

std::optional<Settings> readArguments(const std::string& program, int argc, char** argv) {
    const tools::CommandLine line = tools::readCommandLine(
        argc, argv, {{"c"}, {"x-start"}, {"x-end"}, {"y-start"}, {"y-end"}, {"intervals"}, {"output", 'o'}});
    if (tools::answered(line, program, usage, ODE_VERSION)) {
        return std::nullopt;
    }
    Settings settings;
    reference::BoundaryValueProblem& p = settings.problem;
    for (const auto& [name, value] : line.values) {
        if (name == "intervals") {
            settings.intervals =
                tools::wholeNumber("--intervals", value, 2, largestCount, "intervals than the solver's grid counts");
        } else if (name == "output") {
            if (value.empty()) {
                throw tools::Refusal{"--output needs a file name (or - for standard output)"};
            }
            settings.output = value;
        } else {
            double& field = name == "c"         ? p.c
                            : name == "x-start" ? p.xStart
                            : name == "x-end"   ? p.xEnd
                            : name == "y-start" ? p.yStart
                                                : p.yEnd;
            field = tools::decimalNumber("--" + name, value);
        }
    }
    return settings;
}

// What a large solve takes, said before it starts: the memory, and the
// time against bvp_solver's own run, as the work grows with N^2.
void announce(const std::string& program, unsigned long n) {
    const double bytes = bvp::solveBytes<double>(n);
    if (bytes <= announcedBytes) {
        return;
    }
    const double ratio = static_cast<double>(n) / static_cast<double>(bvp::problem.intervals);
    char times[32];
    std::snprintf(times, sizeof times, "%.3g", ratio * ratio);
    std::cerr << program << ": solving on N = " << n << " intervals: " << tools::solveMemory(n)
              << ", and the time grows with N^2: (N / " << bvp::problem.intervals << ")^2 = " << times
              << " times bvp_solver's run" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = tools::commandName(argc, argv, "ode-bvp");
    common::CheckedStandardOutput console(program);
    Settings settings;
    try {
        const std::optional<Settings> read = readArguments(program, argc, argv);
        if (!read) {
            return console.finish();
        }
        settings = *read;
        tools::checkProblem(settings.problem, {settings.intervals});
    } catch (const tools::Refusal& refusal) {
        return tools::refuse(program, refusal);
    }
    const reference::BoundaryValueProblem& p = settings.problem;
    const unsigned long n = settings.intervals;
    const std::string warning = tools::resolutionWarning(p, {n}, largestCount);
    if (!warning.empty()) {
        std::cerr << program << ": " << warning << std::endl;
    }
    announce(program, n);

    std::string contents = "# ode-bvp: " + tools::boundaryValueEquation(p) + ", N = " + std::to_string(n) + "\n";
    try {
        const common::CaptureStdout quiet;  // the solver announces itself
        Jacobi solver;
        solver.c = p.c;
        solver.xStart = p.xStart;
        solver.xEnd = p.xEnd;
        solver.yStart = p.yStart;
        solver.yEnd = p.yEnd;
        solver.resize(n);
        solver.Init();
        solver.Inv();
        contents += bvp::profileRecords(solver.y, solver.h);
    } catch (const std::bad_alloc&) {
        std::cerr << program << ": could not get the memory for N = " << n << ": " << tools::solveMemory(n)
                  << std::endl;
        return 1;
    } catch (const std::exception& error) {
        std::cerr << program << ": the solve on N = " << n << " intervals failed: " << error.what() << std::endl;
        return 1;
    }

    if (settings.output == "-") {
        std::cout << contents;
    } else {
        try {
            common::replaceFile(settings.output, contents, "the profile file");
        } catch (const std::exception& error) {
            std::cerr << program << ": " << error.what() << std::endl;
            return 1;
        }
    }
    return console.finish();
}
