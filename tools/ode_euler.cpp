// ode-euler: euler_decay's table of y' = -y, y(0) = 1, for any count of
// explicit Euler steps over any interval [0, T].
//
//   ode-euler [--steps N] [--t-end T] [-o FILE | --output FILE]
//   ode-euler --help | --version
//
// The very ODE class, compiled with euler_decay's strict floating point,
// writes the table: a comment line naming the problem,
//     # ode-euler: y' = -y, y(0) = 1, explicit Euler, 100 steps over [0, 1]
// (T in the shortest form that reads back to the same double), then
// exactly the lines of ODE::solve and the destructor's "ODE_END": with the
// defaults, euler_decay's problem, euler_decay's output byte for byte.
// On standard output ("-", the default) the lines go out as ODE writes
// them, and the first that cannot be delivered ends the run at once; FILE
// is replaced as bvp_solver replaces its profile (common/replace_file.hpp)
// once the table is whole.
//
// The command line is ode-convergence's (problem_options.hpp): N a whole
// number from 1 up to 2147483647 (ODE counts its steps in an int), T a
// finite decimal number above 0, with a step T / N whose values stay in
// double's range; anything else is refused with one line and exit status
// 2.  A failure on the way ends it with one line and status 1.
#include "common/capture_stdout.hpp"
#include "common/replace_file.hpp"
#include "common/standard_output.hpp"
#include "euler_decay/ODE.hpp"
#include "problem_options.hpp"

#include <cmath>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>

namespace {

// euler_decay's problem: ODE's defaults and the program's count.
struct Settings {
    unsigned long steps = 100;
    double tEnd = 1.0;
    double y0 = 1.0;
    std::string output = "-";
};

void usage(const std::string& program) {
    const Settings defaults;
    std::cout << "usage: " << program << " [--steps N] [--t-end T] [-o FILE | --output FILE]\n"
              << "       " << program << " --help | --version\n"
              << "Writes euler_decay's table of " << tools::decayEquation(defaults.y0)
              << ", with N explicit Euler steps\n"
              << "over [0, T]: a comment line naming the problem, then one line \"t y\" per step\n"
              << "and ODE_END.  Defaults: euler_decay's N = " << defaults.steps
              << " and T = " << tools::shortest(defaults.tEnd) << ", with which the lines\n"
              << "after the comment are euler_decay's output.  FILE - (the default) is standard\n"
              << "output.  See " << program << "(1).\n";
}

std::optional<Settings> readArguments(const std::string& program, int argc, char** argv) {
    const tools::CommandLine line = tools::readCommandLine(argc, argv, {{"steps"}, {"t-end"}, {"output", 'o'}});
    if (tools::answered(line, program, usage, ODE_VERSION)) {
        return std::nullopt;
    }
    Settings settings;
    for (const auto& [name, value] : line.values) {
        if (name == "steps") {
            settings.steps =
                tools::wholeNumber("--steps", value, 1, tools::largestStepCount(), "steps than euler_decay counts");
        } else if (name == "t-end") {
            settings.tEnd = tools::decimalNumber("--t-end", value);
            if (!(settings.tEnd > 0.0)) {
                throw tools::Refusal{"--t-end takes a number above 0, not \"" + value + "\""};
            }
        } else if (value.empty()) {
            throw tools::Refusal{"--output needs a file name (or - for standard output)"};
        } else {
            settings.output = value;
        }
    }
    return settings;
}

// The step at which the table's values would leave double's range, or 0
// when they stay in it.  With a step dt above 2 the values grow as
// |1 - dt|^k, and past DBL_MAX they would print as "inf" and then "-nan":
// the recurrence of ODE::solve run dry, with the same arithmetic, finds
// the first such step before anything is written.
unsigned long stepLeavingRange(const Settings& settings) {
    const double dt = settings.tEnd / static_cast<double>(settings.steps);
    if (!(dt > 2.0)) {
        return 0;  // |1 - dt| <= 1: the values never grow
    }
    double y = settings.y0;
    for (unsigned long i = 1; i <= settings.steps; ++i) {
        y = dt * (-y) + y;
        if (!std::isfinite(y)) {
            return i;
        }
    }
    return 0;
}

// Runs ODE on the settings: its lines go to std::cout, "ODE_END" last.
void writeTable(const Settings& settings) {
    ODE ode;
    ode.y0 = settings.y0;
    ode.tEnd = settings.tEnd;
    ode.steps = static_cast<int>(settings.steps);
    ode.solve();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = tools::commandName(argc, argv, "ode-euler");
    common::CheckedStandardOutput console(program, true);
    Settings settings;
    try {
        const std::optional<Settings> read = readArguments(program, argc, argv);
        if (!read) {
            return console.finish();
        }
        settings = *read;
        if (const unsigned long step = stepLeavingRange(settings)) {
            throw tools::Refusal{
                "the step T / N = " + tools::shortest(settings.tEnd / static_cast<double>(settings.steps)) +
                " makes the values grow past the range of a double at step " + std::to_string(step) +
                ": take more steps or a smaller --t-end"};
        }
    } catch (const tools::Refusal& refusal) {
        return tools::refuse(program, refusal);
    }
    const std::string comment = "# ode-euler: " + tools::decayEquation(settings.y0) + ", explicit Euler, " +
                                std::to_string(settings.steps) + " steps over " + tools::interval(0.0, settings.tEnd) +
                                "\n";
    if (settings.output == "-") {
        std::cout << comment;
        writeTable(settings);
        return console.finish();
    }

    std::string contents;
    try {
        bool whole = false;
        {
            const common::CaptureStdout table;
            std::cout << comment;
            writeTable(settings);
            // A stream that could not grow its buffer drops the rest and
            // goes bad.
            whole = !std::cout.bad();
            if (whole) {
                contents = table.text();
            }
        }
        std::cout.clear();
        if (!whole) {
            throw std::bad_alloc();
        }
    } catch (const std::bad_alloc&) {
        std::cout.clear();
        std::cerr << program << ": could not get the memory for the table of " << settings.steps << " steps"
                  << std::endl;
        return 1;
    }
    try {
        common::replaceFile(settings.output, contents, "the table file");
    } catch (const std::exception& error) {
        std::cerr << program << ": " << error.what() << std::endl;
        return 1;
    }
    return console.finish();
}
