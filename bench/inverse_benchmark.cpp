// Jacobi::Inv at growing sizes, against the machine's matrix-multiply rate.
//
//   build/bench/inverse_benchmark                        all sizes, 12000 included
//   build/bench/inverse_benchmark --benchmark_filter=/4000
//
// Counters: GFLOP/s of Inv counted as (8/3) n^3 for n = N - 1 (LU 2/3 n^3
// plus two triangular solves against n right-hand sides), GFLOP/s of a
// dense n x n product (2 n^3), and the process's peak resident memory so far.
#include "Jacobi.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <iostream>
#include <sstream>

namespace {

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_Inv(benchmark::State& state) {
    const auto intervals = static_cast<unsigned long>(state.range(0));
    std::ostringstream quiet;
    std::streambuf* const console = std::cout.rdbuf(quiet.rdbuf());
    Jacobi solver;
    std::cout.rdbuf(console);
    solver.c = 200.0;
    solver.resize(intervals);
    solver.Init();
    for (auto _ : state) {
        solver.Inv();
        benchmark::DoNotOptimize(solver.y.data());
    }
    const double n = static_cast<double>(intervals - 1);
    state.counters["GFLOP/s"] = benchmark::Counter(8.0 / 3.0 * n * n * n * 1e-9 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = peakResidentMegabytes();
}
BENCHMARK(BM_Inv)->Arg(1000)->Arg(2000)->Arg(4000)->MinTime(2.0)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Inv)->Arg(12000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Dgemm(benchmark::State& state) {
    const Eigen::Index n = state.range(0);
    const Eigen::MatrixXd a = Eigen::MatrixXd::Random(n, n);
    const Eigen::MatrixXd b = Eigen::MatrixXd::Random(n, n);
    Eigen::MatrixXd c(n, n);
    for (auto _ : state) {
        c.noalias() = a * b;
        benchmark::DoNotOptimize(c.data());
    }
    const double m = static_cast<double>(n);
    state.counters["GFLOP/s"] =
        benchmark::Counter(2.0 * m * m * m * 1e-9 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Dgemm)->Arg(4000)->MinTime(2.0)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
