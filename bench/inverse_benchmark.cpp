// The full inverse by both routes at growing sizes, beside the rate at
// which this machine can fill a matrix of the same size at all.
//
//   build/bench/inverse_benchmark                                 everything
//   build/bench/inverse_benchmark --benchmark_filter=Tridiagonal  one route
//
// Counters: GB/s of inverse written (n^2 doubles per call, n = N - 1), and
// the process's peak resident memory so far.  Each call allocates its
// inverse afresh, as Jacobi::Inv does, so page faults are part of the time
// (linalg::inverseOf also adds up the product with a zero vector, which
// the tridiagonal route does on the way at no visible cost);
// FreshFill does the same with nothing to compute, WarmFill refills memory
// that is already mapped.
#include "bench/arguments.hpp"
#include "bvp_solver/Jacobi.hpp"
#include "bvp_solver/problem.hpp"
#include "common/capture_stdout.hpp"
#include "linalg/inverse.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

constexpr long builtIn = static_cast<long>(bvp::problem.intervals);

// As many threads as bvp_solver takes.
const unsigned threads = linalg::threadsFromSetting(std::getenv("OMP_NUM_THREADS"), linalg::availableCores());

// The system matrix of bvp_solver's problem on N intervals, as Init leaves it.
Eigen::MatrixXd systemMatrix(unsigned long intervals) {
    const common::CaptureStdout quiet;  // the solver announces itself
    Jacobi solver;
    solver.c = bvp::problem.c;
    solver.resize(intervals);
    solver.Init();
    return std::move(solver.A);
}

void reportWritten(benchmark::State& state, Eigen::Index n) {
    const double gigabytes = static_cast<double>(n) * static_cast<double>(n) * sizeof(double) * 1e-9;
    state.counters["GB/s"] = benchmark::Counter(gigabytes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = peakResidentMegabytes();
}

void BM_TridiagonalInverse(benchmark::State& state) {
    const Eigen::MatrixXd A = systemMatrix(static_cast<unsigned long>(state.range(0)));
    for (auto _ : state) {
        Eigen::MatrixXd inverse = linalg::inverseOf(A, threads);
        benchmark::DoNotOptimize(inverse.data());
    }
    reportWritten(state, A.rows());
}
BENCHMARK(BM_TridiagonalInverse)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(builtIn)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DenseInverse(benchmark::State& state) {
    Eigen::MatrixXd A = systemMatrix(static_cast<unsigned long>(state.range(0)));
    A(A.rows() - 1, 0) = 1e-300;  // one entry off the band: the dense route, at the same cost
    for (auto _ : state) {
        Eigen::MatrixXd inverse = linalg::inverseOf(A, threads);
        benchmark::DoNotOptimize(inverse.data());
    }
    reportWritten(state, A.rows());
}
BENCHMARK(BM_DenseInverse)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void fill(Eigen::MatrixXd& X) {
    linalg::forEachRange(
        X.cols(), 64,
        [&X](Eigen::Index first, Eigen::Index last) { X.middleCols(first, last - first).setConstant(1.0); }, threads);
}

void BM_FreshFill(benchmark::State& state) {
    const Eigen::Index n = state.range(0) - 1;
    for (auto _ : state) {
        Eigen::MatrixXd X(n, n);
        linalg::preferHugePages(X);
        fill(X);
        benchmark::DoNotOptimize(X.data());
    }
    reportWritten(state, n);
}
BENCHMARK(BM_FreshFill)->Arg(builtIn)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WarmFill(benchmark::State& state) {
    const Eigen::Index n = state.range(0) - 1;
    Eigen::MatrixXd X(n, n);
    fill(X);
    for (auto _ : state) {
        fill(X);
        benchmark::DoNotOptimize(X.data());
    }
    reportWritten(state, n);
}
BENCHMARK(BM_WarmFill)->Arg(builtIn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Inv(benchmark::State& state) {
    Jacobi solver = [] {
        const common::CaptureStdout quiet;
        return Jacobi();
    }();
    solver.c = bvp::problem.c;
    solver.resize(static_cast<unsigned long>(state.range(0)));
    solver.Init();
    for (auto _ : state) {
        solver.Inv();
        benchmark::DoNotOptimize(solver.y.data());
    }
    reportWritten(state, solver.A.rows());
}
BENCHMARK(BM_Inv)->Arg(builtIn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Google Benchmark's own options (--help among them), and --version; any
// other argument is refused with exit status 2 before anything runs.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s (ode-exercises) %s\n", bench::programName(argc, argv, "inverse_benchmark"), ODE_VERSION);
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
