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
// Values it cannot use are refused before any work, with one line on
// standard error and exit status 2: an option without its value, a value
// that is not a finite number, counts that are not whole numbers from 2 up
// in increasing order, an interval that is empty, a C for which the
// problem has no unique solution (sqrt(C) (X_END - X_START) a multiple of
// pi) or for which the central-difference system on one of the counts is
// singular to working precision.  A failure on the way (the memory for a
// grid, writing) ends it with one line and exit status 1.
#include "bvp_solver/problem.hpp"
#include "common/replace_file.hpp"
#include "common/standard_output.hpp"
#include "convergence_errors.hpp"
#include "linalg/central_differences.hpp"
#include "tools/reference/reference.hpp"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The name the messages give: the command as it was called, without its
// folder.
std::string program = "ode-convergence";

// A command line the study cannot use: said in one line, exit status 2.
struct Refusal {
    std::string message;
};

struct Settings {
    reference::BoundaryValueProblem problem{bvp::problem.c, bvp::problem.xStart, bvp::problem.xEnd, bvp::problem.yStart,
                                            bvp::problem.yEnd};
    std::vector<unsigned long> counts{25, 50, 100, 200, 400, 800, 1600, 3200};
    std::optional<std::string> dataFile;
};

// A number as the programs write numbers (the stream's default: six
// significant digits).
std::string shown(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// "+ c y", or "- |c| y" for a negative c.
std::string coefficientTerm(double c) { return (std::signbit(c) ? "- " + shown(-c) : "+ " + shown(c)) + " y"; }

std::string shownCounts(const std::vector<unsigned long>& counts) {
    std::string text;
    for (const unsigned long n : counts) {
        text += (text.empty() ? "" : ",") + std::to_string(n);
    }
    return text;
}

void usage() {
    const Settings defaults;
    const reference::BoundaryValueProblem& p = defaults.problem;
    std::cout << "usage: " << program << " [--c C] [--x-start X] [--x-end X] [--y-start Y] [--y-end Y]\n"
              << std::string(program.size() + 8, ' ') << "[--intervals N1,N2,...] [--data FILE]\n"
              << "       " << program << " --help | --version\n"
              << "Observes the order of convergence of bvp_solver's central differences on\n"
              << "y'' + C y = 0, y(X_START) = Y_START, y(X_END) = Y_END, and of euler_decay's\n"
              << "explicit Euler on y' = -y, y(0) = 1, over [0, 1], on each count of intervals\n"
              << "(or steps), against the exact solutions.  Defaults: bvp_solver's C = " << shown(p.c) << ", ["
              << shown(p.xStart) << ", " << shown(p.xEnd) << "],\n"
              << "Y_START = " << shown(p.yStart) << ", Y_END = " << shown(p.yEnd) << ", and the counts "
              << shownCounts(defaults.counts) << ".\n"
              << "--data FILE also writes the errors for ode-plot convergence; FILE - is\n"
              << "standard output, which then carries the data alone.  See " << program << "(1).\n";
}

double number(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || *end != '\0' || !std::isfinite(value)) {
        throw Refusal{option + " takes a finite number, not \"" + text + "\""};
    }
    return value;
}

std::vector<unsigned long> counts(const std::string& text) {
    const Refusal refusal{
        "--intervals takes whole numbers from 2 up, in increasing order, separated by commas, not \"" + text + "\""};
    std::vector<unsigned long> result;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) {
            throw refusal;
        }
        if (item.size() > 10 || std::stoul(item) > static_cast<unsigned long>(INT_MAX)) {
            throw Refusal{"N = " + item + " is more steps than euler_decay counts (at most " + std::to_string(INT_MAX) +
                          ")"};
        }
        const unsigned long n = std::stoul(item);
        if (n < 2 || (!result.empty() && n <= result.back())) {
            throw refusal;
        }
        result.push_back(n);
        if (comma == std::string::npos) {
            return result;
        }
        start = comma + 1;
    }
}

// The settings, or std::nullopt after --help or --version has answered.
std::optional<Settings> readArguments(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        std::optional<std::string> value;
        if (const std::size_t equals = option.find('='); option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        if (option == "--help" || option == "--version") {
            if (value) {
                throw Refusal{option + " takes no value"};
            }
            if (argc != 2) {
                throw Refusal{option + " takes no other arguments"};
            }
            if (option == "--help") {
                usage();
            } else {
                std::cout << program << " (ode-exercises) " << ODE_VERSION << '\n';
            }
            return std::nullopt;
        }
        static const char* const options[] = {"--c",     "--x-start",   "--x-end", "--y-start",
                                              "--y-end", "--intervals", "--data"};
        if (std::find_if(std::begin(options), std::end(options), [&](const char* o) { return option == o; }) ==
            std::end(options)) {
            throw Refusal{(option.rfind('-', 0) == 0 ? "unknown option \"" : "unexpected argument \"") + option + "\""};
        }
        if (!value) {
            if (i + 1 == argc) {
                throw Refusal{option + " needs a value"};
            }
            value = argv[++i];
        }
        reference::BoundaryValueProblem& p = settings.problem;
        if (option == "--c") {
            p.c = number(option, *value);
        } else if (option == "--x-start") {
            p.xStart = number(option, *value);
        } else if (option == "--x-end") {
            p.xEnd = number(option, *value);
        } else if (option == "--y-start") {
            p.yStart = number(option, *value);
        } else if (option == "--y-end") {
            p.yEnd = number(option, *value);
        } else if (option == "--intervals") {
            settings.counts = counts(*value);
        } else if (value->empty()) {
            throw Refusal{"--data needs a file name (or - for standard output)"};
        } else {
            settings.dataFile = *value;
        }
    }
    return settings;
}

// Refuses, before any work, what the study cannot use: an empty interval,
// a problem without a unique exact solution, a central-difference system
// that is singular to working precision.
void checkProblem(const Settings& settings) {
    const reference::BoundaryValueProblem& p = settings.problem;
    const double length = p.xEnd - p.xStart;
    const std::string interval = "[" + shown(p.xStart) + ", " + shown(p.xEnd) + "]";
    if (!(length > 0.0) || !std::isfinite(length)) {
        throw Refusal{"the interval " + interval + " must have X_END above X_START, at a finite distance"};
    }
    const std::string equation = "y'' " + coefficientTerm(p.c) + " = 0";
    // For c > 0 the solutions through (X_START, 0) are multiples of
    // sin(k (x - X_START)), k = sqrt(c): when k L is a positive multiple of
    // pi to the rounding of its argument, sin(k L) is 0 and the end values
    // fix no unique solution.  (Near 0, sin(k L) is k L itself: no
    // multiple.)
    const double kL = std::sqrt(std::abs(p.c)) * length;
    if (p.c > 0.0 && kL >= 1.0 && std::abs(std::sin(kL)) <= 2.0 * DBL_EPSILON * kL) {
        throw Refusal{equation + " has no unique solution on " + interval +
                      ": sqrt(C) (X_END - X_START) is a multiple of pi to working precision; choose another C"};
    }

    for (const unsigned long n : settings.counts) {
        // The system matrix is tridiagonal Toeplitz, d on the diagonal and
        // -1 beside it: its eigenvalues are d - 2 cos(j pi / N), j = 1 .. N-1,
        // and being symmetric, its condition number is the ratio of the
        // largest to the smallest in magnitude.  Singular to working
        // precision (as LAPACK's drivers judge it): that ratio's reciprocal
        // below the machine epsilon.
        const double d =
            linalg::centralDifferences(p.c, p.xStart, p.xEnd, p.yStart, p.yEnd, static_cast<Eigen::Index>(n - 1))
                .diagonal;
        if (!std::isfinite(d)) {
            throw Refusal{"on N = " + std::to_string(n) + " intervals the diagonal 2 - C h^2 of " + equation +
                          "'s system is not a finite number"};
        }
        // The eigenvalues grow with j, so the largest in magnitude is at
        // j = 1 or N-1 and the smallest next to where 2 cos(j pi / N) = d.
        const double pi = std::acos(-1.0);
        const double steps = static_cast<double>(n);
        const double crossing = std::abs(d) <= 2.0 ? std::acos(d / 2.0) / pi * steps : d > 2.0 ? 1.0 : steps - 1.0;
        double smallest = std::numeric_limits<double>::infinity();
        double largest = 0.0;
        unsigned long nearest = 1;
        for (const double at : {1.0, steps - 1.0, std::floor(crossing), std::ceil(crossing)}) {
            const auto j = static_cast<unsigned long>(std::clamp(at, 1.0, steps - 1.0));
            const double eigenvalue = std::abs(d - 2.0 * std::cos(static_cast<double>(j) * pi / steps));
            if (eigenvalue < smallest) {
                smallest = eigenvalue;
                nearest = j;
            }
            largest = std::max(largest, eigenvalue);
        }
        if (smallest <= DBL_EPSILON * largest) {
            throw Refusal{"on N = " + std::to_string(n) + " intervals the central-difference system of " + equation +
                          " is singular to working precision (C h^2 = 2 - 2 cos(" +
                          (nearest == 1 ? "" : std::to_string(nearest) + " ") + "pi / " + std::to_string(n) +
                          ")); choose another C or other counts"};
        }
    }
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
    if (argc > 0 && argv[0][0] != '\0') {
        const char* const slash = std::strrchr(argv[0], '/');
        program = slash ? slash + 1 : argv[0];
    }
    common::CheckedStandardOutput console(program);
    Settings settings;
    try {
        const std::optional<Settings> read = readArguments(argc, argv);
        if (!read) {
            return console.finish();
        }
        settings = *read;
        checkProblem(settings);
    } catch (const Refusal& refusal) {
        std::cerr << program << ": " << refusal.message << "; see " << program << " --help" << std::endl;
        return 2;
    }

    const reference::BoundaryValueProblem& p = settings.problem;
    std::vector<Row> boundary;
    std::vector<Row> euler;
    for (const unsigned long n : settings.counts) {
        try {
            boundary.push_back({n, boundaryValueError(p, n)});
        } catch (const std::bad_alloc&) {
            std::cerr << program << ": could not get the memory for N = " << n << ": its two dense " << n - 1 << " x "
                      << n - 1 << " matrices need about " << std::setprecision(2)
                      << static_cast<double>(bvp::solveBytes(n)) / 1e9 << " GB" << std::endl;
            return 1;
        } catch (const std::exception& error) {
            std::cerr << program << ": the solve on N = " << n << " intervals failed: " << error.what() << std::endl;
            return 1;
        }
        euler.push_back({n, eulerError(static_cast<int>(n))});
    }

    const std::string boundaryTitle = "bvp_solver's method: y'' " + coefficientTerm(p.c) + " = 0 on [" +
                                      shown(p.xStart) + ", " + shown(p.xEnd) + "], y(" + shown(p.xStart) +
                                      ") = " + shown(p.yStart) + ", y(" + shown(p.xEnd) + ") = " + shown(p.yEnd) +
                                      ", central differences on N intervals";
    const std::string eulerTitle = "euler_decay's method: y' = -y, y(0) = 1, explicit Euler in N steps over [0, 1]";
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
