// The order of convergence of both methods, observed on the very classes the
// programs use.
//
//   convergence_study [--data FILE]
//
// Boundary-value solver (Jacobi) on bvp_solver's problem with N = 25, 50,
// ..., 3200 intervals, and the Euler integrator (ODE) on euler_decay's with
// 25, 50, ..., 3200 steps; each error is the largest difference from the
// exact solution over the grid (reference.hpp).
//
// Between neighbouring rows the observed order is log2(e_coarse / e_fine):
// near 2 for central differences, near 1 for explicit Euler.  With --data
// the errors are also written as two blocks of "n error" lines for
// scripts/plot convergence.
#include "bvp_solver/problem.hpp"
#include "convergence_errors.hpp"
#include "tools/reference/reference.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    unsigned long n;
    double error;
};

void print(const char* title, const char* count, const std::vector<Row>& rows) {
    std::printf("%s\n%8s  %12s  %s\n", title, count, "max error", "observed order");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::printf("%8lu  %12.4e", rows[i].n, rows[i].error);
        if (i > 0) {
            std::printf("  %.3f", reference::observedOrder(rows[i - 1].error, rows[i].error));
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
    std::ostringstream boundaryTitle;
    boundaryTitle << "bvp_solver's method: y'' + " << bvp::problem.c << " y = 0 by central differences on N intervals";
    print(boundaryTitle.str().c_str(), "N", boundary);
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
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "convergence_study: cannot write to standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
