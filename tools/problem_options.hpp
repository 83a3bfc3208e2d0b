// What ode-convergence, ode-bvp and ode-euler share: their command line
// (options read by getopt_long, numbers and counts checked alike), the
// checks of a boundary-value problem, the warning for a grid too coarse
// for its solution, the memory line of a solve, and the text that names a
// problem, in which every number reads back to the very double it stands
// for.
//
// What a command cannot use is raised as a Refusal: one line, which the
// command gives with its name and exit status 2 (refuse()).
#pragma once

#include "tools/reference/reference.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tools {

struct Refusal {
    std::string message;
};

// The name the messages give: the command as it was called, without its
// folder, or `fallback` when argv[0] is missing or empty.
std::string commandName(int argc, char** argv, const char* fallback);

// "<command>: <message>; see <command> --help" on standard error; returns
// the status of a refused command line, 2.
int refuse(const std::string& command, const Refusal& refusal);

// An option that takes a value: its long name without "--", and its
// one-letter form, if it has one.
struct Option {
    const char* name;
    char letter = '\0';
};

struct CommandLine {
    enum class Answer { run, help, version };
    Answer answer = Answer::run;
    // The options given, in order, as (long name, value); the last of one
    // name counts.
    std::vector<std::pair<std::string, std::string>> values;
};

// Reads the command line as getopt_long reads it: "--name value",
// "--name=value", a long name cut short where it stays unambiguous,
// "-o value" and "-ovalue"; "--" ends the options.  --help and --version
// come alone, without a value.  None of the commands takes other
// arguments, so one that is not an option is refused.
CommandLine readCommandLine(int argc, char** argv, const std::vector<Option>& options);

// Answers --help (with `usage`) or --version ("<program> (ode-exercises)
// <version>") on standard output where the line asked for one; false when
// it asked to run.
bool answered(const CommandLine& line, const std::string& program, void (*usage)(const std::string&),
              const char* version);

// A number given to `option`: decimal (no hexadecimal, no inf or nan), the
// whole text, and within double's range (1e400 and 1e-400 are not); an
// optional leading "+".
double decimalNumber(const std::string& option, const std::string& text);

// A whole number given to `option` in decimal digits, from `smallest` up
// to `largest`; a greater one is refused as "<option> <text> is more
// <beyond> (at most <largest>)", `beyond` saying what sets the limit
// ("steps than euler_decay counts").
unsigned long wholeNumber(const std::string& option, const std::string& text, unsigned long smallest,
                          unsigned long largest, const std::string& beyond);

// ode-convergence's counts: "25,50,100", whole numbers from 2 up to
// INT_MAX (euler_decay's step counter), each above the one before.
std::vector<unsigned long> increasingCounts(const std::string& text);

// The largest count of steps, euler_decay's counter being an int.
unsigned long largestStepCount();

// The shortest decimal form that reads back to the same double
// (std::to_chars without a precision): 200, 0.5, 1e-05, 123.4567891.
std::string shortest(double value);

// "+ C y", or "- |C| y" for a negative C (or -0).
std::string coefficientTerm(double c);

// "y'' + 200 y = 0 on [0, 1], y(0) = 0, y(1) = 1".
std::string boundaryValueEquation(const reference::BoundaryValueProblem& problem);

// "y' = -y, y(0) = 1".
std::string decayEquation(double y0);

// "[0, 1]".
std::string interval(double start, double end);

// Refuses what no count can solve well, and the counts on which the
// central-difference system is singular: an interval whose end is not
// above its start at a finite distance, a C for which the problem has no
// unique solution (sqrt(C) (X_END - X_START) a multiple of pi to working
// precision), a system singular to working precision.
void checkProblem(const reference::BoundaryValueProblem& problem, const std::vector<unsigned long>& counts);

// For a C above 0 the solution oscillates with the wavelength
// 2 pi / sqrt(C), which central differences follow only where
// C h^2 <= 1 (h = (X_END - X_START) / N: about six grid points per
// wavelength).  The warning for the counts that fall short, naming the
// smallest N that would do (the least whole N with C h^2 <= 1 in floating
// point), or "" when none does.  `largest` is the greatest count the
// command takes.
std::string resolutionWarning(const reference::BoundaryValueProblem& problem, const std::vector<unsigned long>& counts,
                              unsigned long largest);

// "its two dense 5999 x 5999 matrices need about 0.58 GB": what a solve on
// `intervals` intervals allocates (bvp::solveBytes).
std::string solveMemory(unsigned long intervals);

}  // namespace tools
