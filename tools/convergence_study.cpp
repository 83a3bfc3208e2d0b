// ode-convergence: the order of convergence of both programs' methods,
// observed on the very classes the programs use.
//
//   ode-convergence [--c C] [--x-start X] [--x-end X] [--y-start Y]
//                   [--y-end Y] [--intervals N1,N2,...] [--data FILE]
//   ode-convergence --help | --version
//
// The boundary-value solver (Jacobi) on y'' + C y = 0 on [X_START, X_END]
// with y(X_START) = Y_START and y(X_END) = Y_END, on each count of
// intervals, and the Euler integrator (ODE) on euler_decay's problem with
// the same counts of steps; each error is the largest difference from the
// exact solution over the grid (reference.hpp).  The defaults are
// bvp_solver's problem (problem.hpp) and the counts 25, 50, ..., 3200.
//
// Between neighbouring rows the observed order is log(e_n / e_m) / log(m / n)
// (log2(e_n / e_2n) on doubling counts): near 2 for central differences,
// near 1 for explicit Euler.  --data FILE also writes the errors as two
// blocks of "n error" lines for ode-plot convergence, replacing FILE as
// bvp_solver replaces its profile (common/replace_file.hpp); FILE "-" is
// standard output, which then carries the data alone.
//
// The command line is read as ode-bvp's and ode-euler's are
// (problem_options.hpp).  Values it cannot use are refused before any
// work, with one line on standard error and exit status 2: an option
// without its value, a value that is not a finite decimal number, counts
// that are not whole numbers from 2 up in increasing order, an interval
// that is empty, a C for which the problem has no unique solution
// (sqrt(C) (X_END - X_START) a multiple of pi) or for which the
// central-difference system on one of the counts is singular to working
// precision.  Grids too coarse to follow an oscillating solution
// (C h^2 > 1) are named in one warning line, and the study runs.  A
// failure on the way (the memory for a grid, writing) ends it with one
// line and exit status 1.
#include "bvp_solver/problem.hpp"
#include "common/replace_file.hpp"
#include "common/standard_output.hpp"
#include "convergence_errors.hpp"
#include "problem_options.hpp"
#include "tools/reference/reference.hpp"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Settings {
    reference::BoundaryValueProblem problem{bvp::problem.c, bvp::problem.xStart, bvp::problem.xEnd, bvp::problem.yStart,
                                            bvp::problem.yEnd};
    std::vector<unsigned long> counts{25, 50, 100, 200, 400, 800, 1600, 3200};
    std::optional<std::string> dataFile;
};

std::string shownCounts(const std::vector<unsigned long>& counts) {
    std::string text;
    for (const unsigned long n : counts) {
        text += (text.empty() ? "" : ",") + std::to_string(n);
    }
    return text;
}

void usage(const std::string& program) {
    using tools::shortest;
    const Settings defaults;
    const reference::BoundaryValueProblem& p = defaults.problem;
    std::cout << "usage: " << program << " [--c C] [--x-start X] [--x-end X] [--y-start Y] [--y-end Y]\n"
              << std::string(program.size() + 8, ' ') << "[--intervals N1,N2,...] [--data FILE]\n"
              << "       " << program << " --help | --version\n"
              << "Observes the order of convergence of bvp_solver's central differences on\n"
              << "y'' + C y = 0, y(X_START) = Y_START, y(X_END) = Y_END, and of euler_decay's\n"
              << "explicit Euler on y' = -y, y(0) = 1, over [0, 1], on each count of intervals\n"
              << "(or steps), against the exact solutions.  Defaults: bvp_solver's C = " << shortest(p.c) << ", "
              << tools::interval(p.xStart, p.xEnd) << ",\n"
              << "Y_START = " << shortest(p.yStart) << ", Y_END = " << shortest(p.yEnd) << ", and the counts "
              << shownCounts(defaults.counts) << ".\n"
              << "--data FILE also writes the errors for ode-plot convergence; FILE - is\n"
              << "standard output, which then carries the data alone.  See " << program << "(1).\n";
}

// The settings, or std::nullopt after --help or --version has answered.
std::optional<Settings> readArguments(const std::string& program, int argc, char** argv) {
    const tools::CommandLine line = tools::readCommandLine(
        argc, argv, {{"c"}, {"x-start"}, {"x-end"}, {"y-start"}, {"y-end"}, {"intervals"}, {"data"}});
    if (tools::answered(line, program, usage, ODE_VERSION)) {
        return std::nullopt;
    }
    Settings settings;
    reference::BoundaryValueProblem& p = settings.problem;
    for (const auto& [name, value] : line.values) {
        const std::string option = "--" + name;
        if (name == "intervals") {
            settings.counts = tools::increasingCounts(value);
        } else if (name == "data") {
            if (value.empty()) {
                throw tools::Refusal{"--data needs a file name (or - for standard output)"};
            }
            settings.dataFile = value;
        } else {
            double& field = name == "c"         ? p.c
                            : name == "x-start" ? p.xStart
                            : name == "x-end"   ? p.xEnd
                            : name == "y-start" ? p.yStart
                                                : p.yEnd;
            field = tools::decimalNumber(option, value);
        }
    }
    return settings;
}

struct Row {
    unsigned long n;
    double error;
};

void printTable(const std::string& title, const char* count, const std::vector<Row>& rows) {
    char line[128];
    std::snprintf(line, sizeof line, "%8s  %12s  %s\n", count, "max error", "observed order");
    std::cout << title << '\n' << line;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::snprintf(line, sizeof line, "%8lu  %12.4e", rows[i].n, rows[i].error);
        std::cout << line;
        if (i > 0) {
            const double order = reference::observedOrder(
                rows[i - 1].error, rows[i].error, static_cast<double>(rows[i - 1].n), static_cast<double>(rows[i].n));
            // No order where an error is 0 (a solution the method meets
            // exactly) or not finite.
            std::snprintf(line, sizeof line, std::isfinite(order) ? "  %.3f" : "  -", order);
            std::cout << line;
        }
        std::cout << '\n';
    }
}

std::string dataBlock(const std::string& title, const std::vector<Row>& rows) {
    std::ostringstream block;
    block.precision(17);
    block << "# " << title << '\n';
    for (const Row& row : rows) {
        block << row.n << ' ' << row.error << '\n';
    }
    return block.str();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = tools::commandName(argc, argv, "ode-convergence");
    common::CheckedStandardOutput console(program);
    Settings settings;
    try {
        const std::optional<Settings> read = readArguments(program, argc, argv);
        if (!read) {
            return console.finish();
        }
        settings = *read;
        tools::checkProblem(settings.problem, settings.counts);
    } catch (const tools::Refusal& refusal) {
        return tools::refuse(program, refusal);
    }
    const std::string warning = tools::resolutionWarning(settings.problem, settings.counts, tools::largestStepCount());
    if (!warning.empty()) {
        std::cerr << program << ": " << warning << std::endl;
    }

    const reference::BoundaryValueProblem& p = settings.problem;
    std::vector<Row> boundary;
    std::vector<Row> euler;
    for (const unsigned long n : settings.counts) {
        try {
            boundary.push_back({n, boundaryValueError(p, n)});
        } catch (const std::bad_alloc&) {
            std::cerr << program << ": could not get the memory for N = " << n << ": " << tools::solveMemory(n)
                      << std::endl;
            return 1;
        } catch (const std::exception& error) {
            std::cerr << program << ": the solve on N = " << n << " intervals failed: " << error.what() << std::endl;
            return 1;
        }
        euler.push_back({n, eulerError(static_cast<int>(n))});
    }

    const std::string boundaryTitle =
        "bvp_solver's method: " + tools::boundaryValueEquation(p) + ", central differences on N intervals";
    // ODE's own y(0) and interval, which eulerError keeps.
    const std::string eulerTitle = "euler_decay's method: " + tools::decayEquation(1.0) +
                                   ", explicit Euler in N steps over " + tools::interval(0.0, 1.0);
    const bool dataOnStandardOutput = settings.dataFile == std::string("-");
    if (!dataOnStandardOutput) {
        printTable(boundaryTitle, "N", boundary);
        std::cout << '\n';
        printTable(eulerTitle, "steps", euler);
    }
    if (settings.dataFile) {
        // Two blank lines between the blocks: gnuplot's index 0 and 1.
        const std::string data = dataBlock(boundaryTitle, boundary) + "\n\n" + dataBlock(eulerTitle, euler);
        if (dataOnStandardOutput) {
            std::cout << data;
        } else {
            // The tables first, where the data file is this very output
            // (/dev/stdout), as a shell's > would keep them.
            std::cout.flush();
            try {
                common::replaceFile(*settings.dataFile, data, "the data file");
            } catch (const std::exception& error) {
                std::cerr << program << ": " << error.what() << std::endl;
                return 1;
            }
        }
    }
    return console.finish();
}
