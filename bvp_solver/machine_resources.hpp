// bvp_solver's use of the machine: whether the solve fits under an
// address-space limit (ulimit -v), and how many threads the BLAS backend
// starts.
//
// Every allocation of the solver itself reports a shortage as
// std::bad_alloc, but OpenBLAS retries a failed allocation of its work
// buffers forever.  So the program checks before the solve that the
// matrices and a reserve for those buffers fit in what is left of the
// address space, and reports the shortage itself when they do not.
//
// OpenBLAS's OpenMP build reserves one 128 MiB work buffer per OpenMP thread
// while it loads, before main runs, and retries forever when the address
// space is too small for them.  Under a finite RLIMIT_AS the program
// therefore fixes OMP_NUM_THREADS to the number of threads whose buffers fit
// beside the solve, at least one.  It also turns OPENBLAS_NUM_THREADS into
// OMP_NUM_THREADS, which is all that OpenBLAS's OpenMP build follows.  The
// choice is made from the executable's .preinit_array, before any shared
// library initialises; since the C library's own start-up then reinstates
// the environment the process was started with, the program re-executes
// itself with the variable set, and the second start finds nothing to do.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace bvp {

// Address space one BLAS thread takes: its 128 MiB work buffer and a stack.
inline constexpr std::uint64_t bytesPerBlasThread = 160ULL << 20;
// Address space of the program itself besides the solve's matrices and the
// BLAS buffers: code, libraries, stream buffers.
inline constexpr std::uint64_t programBytes = 128ULL << 20;

// Room the solve takes beyond its matrices while it runs on `cores`
// threads: with OpenBLAS, the work buffers it takes during the call beyond
// those reserved while loading, and a stack for each thread.
inline std::uint64_t solveReserveBytes(unsigned cores) {
#if defined(JACOBI_USE_LAPACK)
    return 2 * bytesPerBlasThread + std::uint64_t{cores} * (16ULL << 20);
#else
    return std::uint64_t{cores} * (16ULL << 20);
#endif
}

// How many BLAS threads fit in limitBytes of address space beside a solve
// that needs solveBytes, the program and the solve's reserve; at least 1
// and at most cores.  What this leaves room for is what
// addressSpaceTooSmall then finds, so more address space never means a
// refusal where less ran.
inline unsigned blasThreadsWithin(std::uint64_t limitBytes, std::uint64_t solveBytes, unsigned cores) {
    const std::uint64_t taken = solveBytes + programBytes + solveReserveBytes(cores);
    const std::uint64_t spare = limitBytes > taken ? limitBytes - taken : 0;
    const std::uint64_t fit = spare / bytesPerBlasThread;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(fit, 1, std::max(cores, 1U)));
}

// The OpenMP thread count to start the program with, or 0 to leave the
// environment as it is.  OPENBLAS_NUM_THREADS, when set to a positive count,
// chooses the count (OpenBLAS's OpenMP build itself follows only
// OMP_NUM_THREADS); otherwise OMP_NUM_THREADS as the user set it stands.
// Under an address-space limit the count is at most `fit` (see
// blasThreadsWithin), unless the user set OMP_NUM_THREADS alone.
inline unsigned ompThreadsToSet(const char* omp, const char* openblas, bool limited, unsigned fit) {
    const long requested = openblas != nullptr ? std::strtol(openblas, nullptr, 10) : 0;
    unsigned want = 0;
    if (requested > 0) {
        want = static_cast<unsigned>(std::min<long>(requested, 4096));
    } else if (omp != nullptr) {
        return 0;
    }
    if (limited) {
        want = want == 0 ? fit : std::min(want, fit);
    }
    if (want == 0 || (omp != nullptr && std::strtol(omp, nullptr, 10) == static_cast<long>(want))) {
        return 0;
    }
    return want;
}

// Starts the program again with OMP_NUM_THREADS as ompThreadsToSet decides,
// when that differs from what it was started with.  Meant for the
// executable's .preinit_array: it works on the argv and envp handed there,
// since the C library's environment is not set up yet.  Returns, and the run
// goes on unchanged, when there is nothing to do or the re-execution fails.
inline void chooseBlasThreads(std::uint64_t solveBytes, char** argv, char** envp) {
    static constexpr char ompName[] = "OMP_NUM_THREADS=";
    static constexpr char openblasName[] = "OPENBLAS_NUM_THREADS=";
    const char* omp = nullptr;
    const char* openblas = nullptr;
    std::vector<char*> environment;
    for (char** entry = envp; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, ompName, sizeof ompName - 1) == 0) {
            omp = *entry + sizeof ompName - 1;
            continue;  // replaced below when a count is chosen
        }
        if (std::strncmp(*entry, openblasName, sizeof openblasName - 1) == 0) {
            openblas = *entry + sizeof openblasName - 1;
        }
        environment.push_back(*entry);
    }
    rlimit limit{};
    const bool limited = getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    const unsigned fit =
        limited ? blasThreadsWithin(limit.rlim_cur, solveBytes, std::thread::hardware_concurrency()) : 0;
    const unsigned threads = ompThreadsToSet(omp, openblas, limited, fit);
    if (threads == 0) {
        return;
    }
    static char setting[sizeof ompName + 16];
    std::snprintf(setting, sizeof setting, "%s%u", ompName, threads);
    environment.push_back(setting);
    environment.push_back(nullptr);
    execve("/proc/self/exe", argv, environment.data());
}

// Bytes of address space the process has mapped now (VmSize), or 0 when
// /proc cannot tell.
inline std::uint64_t addressSpaceInUse() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) {
        return 0;
    }
    unsigned long long pages = 0;
    const int read = std::fscanf(statm, "%llu", &pages);
    std::fclose(statm);
    return read == 1 ? pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// True when an address-space limit is in force and what is mapped now, the
// solve's matrices and its reserve on `cores` threads do not fit under it
// together.
inline bool addressSpaceTooSmall(std::uint64_t solveBytes, unsigned cores) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return false;
    }
    return addressSpaceInUse() + solveBytes + solveReserveBytes(cores) > limit.rlim_cur;
}

}  // namespace bvp
