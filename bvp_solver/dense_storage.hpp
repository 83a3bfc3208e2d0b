// How the solver's large matrices sit in memory.
//
// The system matrix is stored densely but only its three central diagonals
// are ever written, so its zeros need not occupy memory: on Linux, pages of
// private anonymous memory (what malloc hands out) that are given back with
// madvise(MADV_DONTNEED) read as zeros afterwards without being resident
// until written.  Elsewhere, or when the kernel refuses, the zeros are
// written out as usual.
//
// The inverse, on the other hand, is written in full; it asks for huge pages
// so that filling it takes a few hundred page faults instead of a few
// hundred thousand.
#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

// Valgrind does not know that the kernel zero-fills pages given back with
// MADV_DONTNEED; where its header is installed, the program tells it (a
// few instructions that do nothing outside Valgrind).
#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define BVP_PAGES_READ_AS_ZERO(address, length) VALGRIND_MAKE_MEM_DEFINED(address, length)
#endif
#endif
#if !defined(BVP_PAGES_READ_AS_ZERO)
#define BVP_PAGES_READ_AS_ZERO(address, length) ((void)(address), (void)(length))
#endif

namespace bvp {

namespace detail {

#if defined(__linux__)
// The whole pages inside [data, data + bytes), as an address and a length;
// length 0 when there are none.
inline std::pair<char*, std::size_t> wholePages(void* data, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + bytes) / page * page;
    if (last <= first) {
        return {nullptr, 0};
    }
    return {reinterpret_cast<char*>(first), static_cast<std::size_t>(last - first)};
}
#endif

}  // namespace detail

// Sets every entry of M to zero.  Large matrices give their whole pages back
// to the kernel instead, so that entries which stay zero take no memory;
// only the partial pages at the two ends are written.
inline void zeroFill(Eigen::MatrixXd& M) {
    auto* const data = reinterpret_cast<char*>(M.data());
    const std::size_t bytes = static_cast<std::size_t>(M.size()) * sizeof(double);
#if defined(__linux__)
    constexpr std::size_t worthIt = std::size_t{1} << 20;
    if (bytes >= worthIt) {
        const auto [pages, length] = detail::wholePages(data, bytes);
        if (length > 0 && madvise(pages, length, MADV_DONTNEED) == 0) {
            BVP_PAGES_READ_AS_ZERO(pages, length);
            // Touching one entry per column must not bring a whole huge
            // page in; a refusal only costs memory, so it is not an error.
            madvise(pages, length, MADV_NOHUGEPAGE);
            std::memset(data, 0, static_cast<std::size_t>(pages - data));
            std::memset(pages + length, 0, static_cast<std::size_t>(data + bytes - (pages + length)));
            return;
        }
    }
#endif
    M.setZero();
}

// Asks for huge pages under a matrix that is about to be written in full.
// Only a hint: nothing changes when the kernel does not offer them.
inline void preferHugePages(Eigen::MatrixXd& M) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::size_t bytes = static_cast<std::size_t>(M.size()) * sizeof(double);
    const auto [pages, length] = detail::wholePages(M.data(), bytes);
    if (length > 0) {
        madvise(pages, length, MADV_HUGEPAGE);
    }
#else
    (void)M;
#endif
}

}  // namespace bvp
