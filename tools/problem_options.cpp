#include "problem_options.hpp"

#include "bvp_solver/problem.hpp"
#include "linalg/central_differences.hpp"

#include <getopt.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <system_error>

namespace tools {

namespace {

// getopt_long's value for the option at index i of a command's list, above
// every letter.
constexpr int firstLongValue = 256;

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// The long options of the command that start with `given` (without "--").
std::vector<std::string> startingWith(const std::string& given, const std::vector<Option>& options) {
    std::vector<std::string> found;
    for (const Option& o : options) {
        if (std::string(o.name).rfind(given, 0) == 0) {
            found.push_back(std::string("--") + o.name);
        }
    }
    return found;
}

// What getopt_long could not take: the word it stopped at, an option it
// does not know, one cut too short to tell, or one given a value it takes
// none of.
Refusal notAnOption(const char* word, int option, const std::vector<Option>& options) {
    if (option >= firstLongValue) {  // --help=x, --version=x
        return Refusal{
            std::string(option == firstLongValue + static_cast<int>(options.size()) ? "--help" : "--version") +
            " takes no value"};
    }
    if (option != 0) {
        return Refusal{"unknown option " + inQuotes(std::string("-") + static_cast<char>(option))};
    }
    std::string name = word;
    name = name.substr(0, name.find('='));
    if (name.rfind("--", 0) == 0 && name.size() > 2) {
        std::vector<std::string> candidates = startingWith(name.substr(2), options);
        for (const char* answer : {"--help", "--version"}) {
            if (std::string(answer).rfind(name, 0) == 0) {
                candidates.emplace_back(answer);
            }
        }
        if (candidates.size() > 1) {
            std::string list;
            for (const std::string& c : candidates) {
                list += (list.empty() ? "" : ", ") + c;
            }
            return Refusal{"option " + inQuotes(name) + " is ambiguous: " + list};
        }
    }
    return Refusal{"unknown option " + inQuotes(name)};
}

// A text of decimal digits as a whole number (ULONG_MAX when it is more
// than an unsigned long holds), or std::nullopt for anything else.
std::optional<unsigned long> digitsValue(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    unsigned long value = 0;
    const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), value);
    return read.ec == std::errc::result_out_of_range ? std::numeric_limits<unsigned long>::max() : value;
}

// Whether central differences on n intervals follow the solution:
// C h^2 <= 1, with h = (X_END - X_START) / n as Init forms it and C h h
// multiplied in Init's order.
bool resolves(const reference::BoundaryValueProblem& p, double n) {
    const double h = (p.xEnd - p.xStart) / n;
    return p.c * h * h <= 1.0;
}

// The least whole N with C (L / N)^2 <= 1, as a decimal text: found from
// sqrt(C) L and checked, in floating point, against its neighbours where
// doubles still tell whole numbers apart.
std::string smallestResolvingCount(const reference::BoundaryValueProblem& p, unsigned long largest) {
    const double length = p.xEnd - p.xStart;
    double n = std::max(1.0, std::ceil(std::sqrt(p.c) * length));
    // Beyond 2^53 a double no longer tells neighbouring whole numbers apart
    // (checkProblem refuses such a C L^2 as a resonance before this).
    if (!(n < 9007199254740992.0)) {
        return shortest(n);
    }
    while (!resolves(p, n)) {
        n += 1.0;
    }
    while (n > 1.0 && resolves(p, n - 1.0)) {
        n -= 1.0;
    }
    std::string text = std::to_string(static_cast<unsigned long long>(n));
    if (n > static_cast<double>(largest)) {
        text += ", more than can be given (at most " + std::to_string(largest) + ")";
    }
    return text;
}

}  // namespace

std::string commandName(int argc, char** argv, const char* fallback) {
    if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') {
        return fallback;
    }
    const char* const slash = std::strrchr(argv[0], '/');
    return slash != nullptr && slash[1] != '\0' ? slash + 1 : argv[0];
}

int refuse(const std::string& command, const Refusal& refusal) {
    std::cerr << command << ": " << refusal.message << "; see " << command << " --help" << std::endl;
    return 2;
}

CommandLine readCommandLine(int argc, char** argv, const std::vector<Option>& options) {
    std::vector<option> longOptions;
    std::string letters = ":";  // a missing value reported as ':', not '?'
    for (std::size_t i = 0; i < options.size(); ++i) {
        longOptions.push_back({options[i].name, required_argument, nullptr, firstLongValue + static_cast<int>(i)});
        if (options[i].letter != '\0') {
            letters += std::string(1, options[i].letter) + ":";
        }
    }
    const int help = firstLongValue + static_cast<int>(options.size());
    longOptions.push_back({"help", no_argument, nullptr, help});
    longOptions.push_back({"version", no_argument, nullptr, help + 1});
    longOptions.push_back({nullptr, 0, nullptr, 0});

    const auto nameOf = [&](int value) {
        if (value >= help) {
            return std::string(value == help ? "--help" : "--version");
        }
        if (value >= firstLongValue) {
            return std::string("--") + options[static_cast<std::size_t>(value - firstLongValue)].name;
        }
        return "-" + std::string(1, static_cast<char>(value));
    };

    CommandLine line;
    opterr = 0;  // the messages are the command's own
    optind = 0;  // a fresh scan (glibc)
    bool answer = false;
    for (int got = 0; (got = getopt_long(argc, argv, letters.c_str(), longOptions.data(), nullptr)) != -1;) {
        if (got == '?') {
            throw notAnOption(argv[optind - 1], optopt, options);
        }
        if (got == ':') {
            throw Refusal{nameOf(optopt) + " needs a value"};
        }
        if (got >= help) {
            answer = true;
            line.answer = got == help ? CommandLine::Answer::help : CommandLine::Answer::version;
            continue;
        }
        int index = got - firstLongValue;
        if (got < firstLongValue) {
            index = static_cast<int>(
                std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.letter == got; }) -
                options.begin());
        }
        line.values.emplace_back(options[static_cast<std::size_t>(index)].name, optarg);
    }
    if (answer && argc != 2) {
        throw Refusal{nameOf(line.answer == CommandLine::Answer::help ? help : help + 1) + " takes no other arguments"};
    }
    if (optind < argc) {
        throw Refusal{"unexpected argument " + inQuotes(argv[optind])};
    }
    return line;
}

double decimalNumber(const std::string& option, const std::string& text) {
    const char* first = text.c_str();
    const char* const last = first + text.size();
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+') {
        ++first;
    }
    double value = 0.0;
    const std::from_chars_result read = std::from_chars(first, last, value, std::chars_format::general);
    if (read.ec == std::errc::result_out_of_range && read.ptr == last) {
        throw Refusal{option +
                      " takes a number that a double can hold (from about 5e-324 to 1.8e308 in magnitude, "
                      "or 0), not " +
                      inQuotes(text)};
    }
    if (read.ec != std::errc() || read.ptr != last || !std::isfinite(value)) {
        throw Refusal{option + " takes a finite decimal number, not " + inQuotes(text)};
    }
    return value;
}

unsigned long wholeNumber(const std::string& option, const std::string& text, unsigned long smallest,
                          unsigned long largest, const std::string& beyond) {
    const std::optional<unsigned long> value = digitsValue(text);
    if (value && *value > largest) {
        throw Refusal{option + " " + text + " is more " + beyond + " (at most " + std::to_string(largest) + ")"};
    }
    if (!value || *value < smallest) {
        throw Refusal{option + " takes a whole number from " + std::to_string(smallest) + " up, not " + inQuotes(text)};
    }
    return *value;
}

unsigned long largestStepCount() { return static_cast<unsigned long>(INT_MAX); }

std::vector<unsigned long> increasingCounts(const std::string& text) {
    const Refusal refusal{"--intervals takes whole numbers from 2 up, in increasing order, separated by commas, not " +
                          inQuotes(text)};
    std::vector<unsigned long> result;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::optional<unsigned long> n = digitsValue(item);
        if (n && *n > largestStepCount()) {
            throw Refusal{"N = " + item + " is more steps than euler_decay counts (at most " +
                          std::to_string(largestStepCount()) + ")"};
        }
        if (!n || *n < 2 || (!result.empty() && *n <= result.back())) {
            throw refusal;
        }
        result.push_back(*n);
        if (comma == std::string::npos) {
            return result;
        }
        start = comma + 1;
    }
}

std::string shortest(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string coefficientTerm(double c) { return (std::signbit(c) ? "- " + shortest(-c) : "+ " + shortest(c)) + " y"; }

std::string interval(double start, double end) { return "[" + shortest(start) + ", " + shortest(end) + "]"; }

std::string boundaryValueEquation(const reference::BoundaryValueProblem& p) {
    return "y'' " + coefficientTerm(p.c) + " = 0 on " + interval(p.xStart, p.xEnd) + ", y(" + shortest(p.xStart) +
           ") = " + shortest(p.yStart) + ", y(" + shortest(p.xEnd) + ") = " + shortest(p.yEnd);
}

std::string decayEquation(double y0) { return "y' = -y, y(0) = " + shortest(y0); }

void checkProblem(const reference::BoundaryValueProblem& p, const std::vector<unsigned long>& counts) {
    const double length = p.xEnd - p.xStart;
    if (!(length > 0.0) || !std::isfinite(length)) {
        throw Refusal{"the interval " + interval(p.xStart, p.xEnd) +
                      " must have X_END above X_START, at a finite distance"};
    }
    const std::string equation = "y'' " + coefficientTerm(p.c) + " = 0";
    // For c > 0 the solutions through (X_START, 0) are multiples of
    // sin(k (x - X_START)), k = sqrt(c): when k L is a positive multiple of
    // pi to the rounding of its argument, sin(k L) is 0 and the end values
    // fix no unique solution.  (Near 0, sin(k L) is k L itself: no
    // multiple.)
    const double kL = std::sqrt(std::abs(p.c)) * length;
    if (p.c > 0.0 && kL >= 1.0 && std::abs(std::sin(kL)) <= 2.0 * DBL_EPSILON * kL) {
        throw Refusal{equation + " has no unique solution on " + interval(p.xStart, p.xEnd) +
                      ": sqrt(C) (X_END - X_START) is a multiple of pi to working precision; choose another C"};
    }

    for (const unsigned long n : counts) {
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

std::string resolutionWarning(const reference::BoundaryValueProblem& p, const std::vector<unsigned long>& counts,
                              unsigned long largest) {
    if (!(p.c > 0.0)) {
        return "";  // no oscillation to follow
    }
    std::string coarse;
    std::size_t few = 0;
    for (const unsigned long n : counts) {
        if (!resolves(p, static_cast<double>(n))) {
            coarse += (coarse.empty() ? "" : ", ") + std::to_string(n);
            ++few;
        }
    }
    if (few == 0) {
        return "";
    }
    return std::string("warning: the ") + (few == 1 ? "grid" : "grids") + " of N = " + coarse + " intervals " +
           (few == 1 ? "is" : "are") + " too coarse for y'' " + coefficientTerm(p.c) + " = 0 on " +
           interval(p.xStart, p.xEnd) +
           ": C h^2 is above 1, fewer than about six grid points per wavelength 2 pi / sqrt(C), so the grid cannot "
           "follow the solution; the smallest N that can is " +
           smallestResolvingCount(p, largest);
}

bool answered(const CommandLine& line, const std::string& program, void (*usage)(const std::string&),
              const char* version) {
    if (line.answer == CommandLine::Answer::help) {
        usage(program);
    } else if (line.answer == CommandLine::Answer::version) {
        std::cout << program << " (ode-exercises) " << version << '\n';
    }
    return line.answer != CommandLine::Answer::run;
}

std::string solveMemory(unsigned long intervals) {
    std::ostringstream text;
    // Two significant digits, written out as a whole number from 10 GB
    // while that is below 100000 GB.
    const double gigabytes = bvp::solveBytes<double>(intervals) / 1e9;
    const double unit = std::pow(10.0, std::floor(std::log10(std::max(gigabytes, 1e-300))) - 1);
    const double rounded = std::round(gigabytes / unit) * unit;
    text << "its two dense " << intervals - 1 << " x " << intervals - 1 << " matrices need about ";
    if (rounded >= 10 && rounded < 1e5) {
        text << std::fixed << std::setprecision(0) << rounded << " GB";
    } else {
        text << std::setprecision(2) << gigabytes << " GB";
    }
    return text.str();
}

}  // namespace tools
