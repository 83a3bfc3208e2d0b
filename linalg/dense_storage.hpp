// How large dense matrices sit in memory.
//
// A band matrix stored densely has few entries that are ever written, so its
// zeros need not occupy memory: pages of private anonymous memory
// (what malloc hands out for large blocks) that are given back with
// madvise(MADV_DONTNEED) read as zeros afterwards and take no memory until
// they are written.  zeroFill does that for whole pages and writes the
// zeros of the partial pages at the two ends.  For small blocks, or when
// the kernel refuses, the zeros are written out as usual.
//
// A matrix that is about to be written in full, on the other hand, is best
// on huge pages: filling it then takes a few hundred page faults instead of
// a few hundred thousand (preferHugePages).
#pragma once

#include "eigen_settings.hpp"
#include "parallel.hpp"

#include <Eigen/Core>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

// Valgrind does not know that the kernel zero-fills pages given back with
// MADV_DONTNEED; where its header is installed, the program tells it (a few
// instructions that do nothing outside Valgrind).
#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define LINALG_PAGES_READ_AS_ZERO(address, length) VALGRIND_MAKE_MEM_DEFINED(address, length)
#endif
#endif
#if !defined(LINALG_PAGES_READ_AS_ZERO)
#define LINALG_PAGES_READ_AS_ZERO(address, length) ((void)(address), (void)(length))
#endif

namespace linalg {

// Blocks from this size on give their whole pages back instead of writing
// zeros over them.
inline constexpr std::size_t zeroFillByPagesFrom = std::size_t{1} << 20;

namespace detail {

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
    return {reinterpret_cast<char*>(first), last - first};
}

}  // namespace detail

// Sets the `count` doubles from `data` on to zero and touches nothing
// outside them.  From zeroFillByPagesFrom bytes on, the whole pages inside
// the block are given back to the kernel (they read as zero and take no
// memory until written, and are kept off huge pages so that a later write
// of one entry brings in one small page) and only the partial pages at the
// two ends are written.  Returns true when the pages were given back, false
// when every zero was written.
//
// The block must be private anonymous memory (from malloc or new), or
// memory too small to take the page route.
inline bool zeroFill(double* data, std::size_t count) {
    auto* const bytes = reinterpret_cast<char*>(data);
    const std::size_t size = count * sizeof(double);
    if (size == 0) {
        return false;  // an empty matrix may have no storage at all
    }
    if (size >= zeroFillByPagesFrom) {
        const auto [pages, length] = detail::wholePages(bytes, size);
        if (length > 0 && madvise(pages, length, MADV_DONTNEED) == 0) {
            LINALG_PAGES_READ_AS_ZERO(pages, length);
            // A refusal only costs memory, so it is not an error.
            madvise(pages, length, MADV_NOHUGEPAGE);
            std::memset(bytes, 0, static_cast<std::size_t>(pages - bytes));
            std::memset(pages + length, 0, static_cast<std::size_t>(bytes + size - (pages + length)));
            return true;
        }
    }
    std::memset(bytes, 0, size);
    return false;
}

// Every entry of M set to zero, as zeroFill(data, count) does it.
inline bool zeroFill(Eigen::MatrixXd& M) { return zeroFill(M.data(), static_cast<std::size_t>(M.size())); }

// Asks for huge pages under a matrix that is about to be written in full.
// Only a hint: nothing changes when the kernel does not offer them.
inline void preferHugePages(Eigen::MatrixXd& M) {
    const std::size_t bytes = static_cast<std::size_t>(M.size()) * sizeof(double);
    const auto [pages, length] = detail::wholePages(M.data(), bytes);
    if (length > 0) {
        madvise(pages, length, MADV_HUGEPAGE);
    }
}

// Writes zero over the three central diagonals of the square matrix M, on
// up to `threads` threads.  After zeroFill this makes the pages that hold the band
// resident, side by side, so that an assembly that then writes the band on
// one thread finds them in memory; every other page stays untouched.
inline void touchBand(Eigen::MatrixXd& M, unsigned threads) {
    const Eigen::Index n = M.rows();
    forEachRange(
        M.cols(), 256,
        [&M, n](Eigen::Index first, Eigen::Index last) {
            for (Eigen::Index j = first; j < last; ++j) {
                for (Eigen::Index i = std::max<Eigen::Index>(j - 1, 0); i < std::min<Eigen::Index>(j + 2, n); ++i) {
                    M(i, j) = 0.0;
                }
            }
        },
        threads);
}

}  // namespace linalg
