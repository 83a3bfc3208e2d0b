// bvp_solver under an address-space limit (ulimit -v): whether the solve
// fits, and how many threads the BLAS backend may start.
//
// Every allocation of the solver itself reports a shortage as
// std::bad_alloc, but OpenBLAS retries a failed allocation of its work
// buffers forever.  So the program checks before the solve that the
// matrices and a reserve for those buffers fit in what is left of the
// address space, and reports the shortage itself when they do not.
//
// OpenBLAS's OpenMP build reserves one 128 MiB work buffer per OpenMP thread
// while it loads, before main runs, and retries forever when the address
// space is too small for them.  Under a finite RLIMIT_AS (ulimit -v) the
// program therefore fixes OMP_NUM_THREADS, unless the user set it, to the
// number of threads whose buffers fit beside the solve, at least one.  The
// check runs from the executable's .preinit_array, before any shared library
// initialises; since the C library's own start-up then reinstates the
// environment the process was started with, the program re-executes itself
// with the variable set, and the second start finds it set and goes on.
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
// Address space of the program itself besides the solve's matrices:
// code, libraries, the main thread's buffer, stream buffers.
inline constexpr std::uint64_t programBytes = 384ULL << 20;

// How many BLAS threads fit in limitBytes of address space beside a solve
// that needs solveBytes; at least 1 and at most cores.
inline unsigned blasThreadsWithin(std::uint64_t limitBytes, std::uint64_t solveBytes, unsigned cores) {
    const std::uint64_t taken = solveBytes + programBytes;
    const std::uint64_t spare = limitBytes > taken ? limitBytes - taken : 0;
    const std::uint64_t fit = spare / bytesPerBlasThread;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(fit, 1, std::max(cores, 1U)));
}

// When an address-space limit is in force and OMP_NUM_THREADS is not set in
// envp, re-executes the program with OMP_NUM_THREADS = blasThreadsWithin(...)
// added to envp.  Returns (and the run goes on unchanged) when there is
// nothing to do or the re-execution fails.  It works on the argv and envp
// handed to the .preinit_array, since the C library's environment is not
// set up yet at that point.
inline void fitBlasThreadsToAddressSpace(std::uint64_t solveBytes, char** argv, char** envp) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return;
    }
    static constexpr char name[] = "OMP_NUM_THREADS=";
    std::size_t count = 0;
    for (; envp[count] != nullptr; ++count) {
        if (std::strncmp(envp[count], name, sizeof name - 1) == 0) {
            return;
        }
    }
    static char setting[sizeof name + 16];
    std::snprintf(setting, sizeof setting, "%s%u", name,
                  blasThreadsWithin(limit.rlim_cur, solveBytes, std::thread::hardware_concurrency()));
    std::vector<char*> environment(envp, envp + count);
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
// solve's matrices and the reserve do not fit under it together.
inline bool addressSpaceTooSmall(std::uint64_t solveBytes, std::uint64_t reserveBytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return false;
    }
    return addressSpaceInUse() + solveBytes + reserveBytes > limit.rlim_cur;
}

}  // namespace bvp
