// The order of convergence of both methods, observed on the very classes the
// programs use.
//
//   convergence_study [--data FILE]
//
// Boundary-value solver (Jacobi): y'' + 200 y = 0, y(0) = 0, y(1) = 1, on
// N = 25, 50, ..., 3200 intervals; the error is the largest
// |y_i - sin(sqrt(200) x_i) / sin(sqrt(200))| over the grid.
// Euler integrator (ODE): y' = -y, y(0) = 1 on [0, 1] with 25, 50, ..., 3200
// steps; the error is the largest |y_k - exp(-t_k)| over the steps.
//
// Between neighbouring rows the observed order is log2(e_coarse / e_fine):
// near 2 for central differences, near 1 for explicit Euler.  With --data
// the errors are also written as two blocks of "n error" lines for
// scripts/plot convergence.
#include "Jacobi.hpp"
#include "ODE.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    unsigned long n;
    double error;
};

// Runs f with std::cout sent to a string, at full precision, and returns
// what it wrote.
template <typename F>
std::string captured(F f) {
    std::ostringstream sink;
    std::streambuf* const console = std::cout.rdbuf(sink.rdbuf());
    const std::streamsize precision = std::cout.precision(17);
    f();
    std::cout.precision(precision);
    std::cout.rdbuf(console);
    return sink.str();
}

double boundaryValueError(unsigned long intervals) {
    const double k = std::sqrt(200.0);
    double worst = 0.0;
    captured([&] {
        Jacobi solver;
        solver.c = 200.0;
        solver.resize(intervals);
        solver.Init();
        solver.Inv();
        for (Eigen::Index i = 0; i < solver.y.size(); ++i) {
            const double x = static_cast<double>(i) * solver.h;
            worst = std::max(worst, std::abs(solver.y(i) - std::sin(k * x) / std::sin(k)));
        }
    });
    return worst;
}

double eulerError(int steps) {
    const std::string table = captured([&] {
        ODE ode;
        ode.steps = steps;
        ode.solve();
    });
    std::istringstream lines(table);
    double t = 0.0;
    double y = 0.0;
    double worst = 0.0;
    while (lines >> t >> y) {
        worst = std::max(worst, std::abs(y - std::exp(-t)));
    }
    return worst;
}

void print(const char* title, const char* count, const std::vector<Row>& rows) {
    std::printf("%s\n%8s  %12s  %s\n", title, count, "max error", "observed order");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::printf("%8lu  %12.4e", rows[i].n, rows[i].error);
        if (i > 0) {
            std::printf("  %.3f", std::log2(rows[i - 1].error / rows[i].error));
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string dataFile;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--data" && i + 1 < argc) {
            dataFile = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--data FILE]\n", argv[0]);
            return 2;
        }
    }

    std::vector<Row> boundary;
    std::vector<Row> euler;
    for (unsigned long n = 25; n <= 3200; n *= 2) {
        boundary.push_back({n, boundaryValueError(n)});
        euler.push_back({n, eulerError(static_cast<int>(n))});
    }
    print("bvp_solver's method: y'' + 200 y = 0 by central differences on N intervals", "N", boundary);
    std::printf("\n");
    print("euler_decay's method: y' = -y by explicit Euler", "steps", euler);

    if (!dataFile.empty()) {
        errno = 0;
        std::ofstream data(dataFile);
        data.precision(17);
        for (const Row& row : boundary) {
            data << row.n << ' ' << row.error << '\n';
        }
        data << "\n\n";
        for (const Row& row : euler) {
            data << row.n << ' ' << row.error << '\n';
        }
        data.close();
        if (!data) {
            std::fprintf(stderr, "convergence_study: cannot write \"%s\": %s\n", dataFile.c_str(),
                         std::strerror(errno != 0 ? errno : EIO));
            return 1;
        }
    }
    return 0;
}
