// Whether a square dense matrix is tridiagonal: every entry more than one
// place away from the diagonal is zero.
#pragma once

#include "eigen_settings.hpp"
#include "page_map.hpp"
#include "parallel.hpp"

#include <Eigen/Core>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace linalg {

namespace detail {

// Whether the doubles [from, to) are all zero (+0 or -0): the OR of their
// bit patterns with the sign shifted out is 0 exactly then (a NaN or any
// other value leaves a bit).  Integer ORs, which the compiler vectorises.
inline bool allZero(const double* from, const double* to) {
    std::uint64_t bits = 0;
    for (const double* p = from; p < to; ++p) {
        std::uint64_t pattern;
        std::memcpy(&pattern, p, sizeof pattern);
        bits |= pattern << 1;
    }
    return bits == 0;
}

// Whether the entries [first, last) of M's column-major storage that lie
// off the three central diagonals are all zero.
inline bool offBandZero(const Eigen::MatrixXd& M, Eigen::Index first, Eigen::Index last) {
    const Eigen::Index n = M.rows();
    const double* data = M.data();
    bool zero = true;
    for (Eigen::Index k = first; k < last;) {
        const Eigen::Index j = k / n;
        const Eigen::Index columnEnd = std::min(last, (j + 1) * n);
        const Eigen::Index bandStart = j * n + std::max<Eigen::Index>(j - 1, 0);
        const Eigen::Index bandEnd = j * n + std::min<Eigen::Index>(j + 2, n);
        zero = zero && allZero(data + k, data + std::max(k, std::min(columnEnd, bandStart))) &&
               allZero(data + std::min(columnEnd, std::max(k, bandEnd)), data + columnEnd);
        k = columnEnd;
    }
    return zero;
}

}  // namespace detail

// True when M is square and every entry M(i, j) with |i - j| > 1 is zero
// (a matrix of order 2 or less is always tridiagonal).
//
// Reads only what can be non-zero: where the kernel tells which pages of
// M's storage were ever written (page_map.hpp), just those pages, whose
// entries off the band are all read; elsewhere every entry off the band.
// Shared out over `threads` threads, and stops early once an entry is found that
// is not zero.  The answer is exact either way.
inline bool isTridiagonal(const Eigen::MatrixXd& M, unsigned threads) {
    const Eigen::Index n = M.rows();
    if (M.cols() != n) {
        return false;
    }
    const Eigen::Index entries = M.size();
    std::atomic<bool> banded{true};
    const auto check = [&](Eigen::Index first, Eigen::Index last) {
        if (banded.load(std::memory_order_relaxed) && !detail::offBandZero(M, first, last)) {
            banded.store(false, std::memory_order_relaxed);
        }
    };

    const auto written = pagesThatMayHoldData(M.data(), static_cast<std::size_t>(entries) * sizeof(double));
    if (!written) {
        forEachRange(
            n, 256,
            [&](Eigen::Index first, Eigen::Index last) {
                for (Eigen::Index j = first; j < last && banded.load(std::memory_order_relaxed); ++j) {
                    check(j * n, (j + 1) * n);
                }
            },
            threads);
        return banded.load();
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(M.data());
    const auto pages = static_cast<Eigen::Index>(written->pages.size());
    forEachRange(
        pages, 64,
        [&](Eigen::Index first, Eigen::Index last) {
            for (Eigen::Index p = first; p < last && banded.load(std::memory_order_relaxed); ++p) {
                // The pages are apart, so the processor does not fetch ahead
                // across them: ask for the next one while this one is read.
                if (p + 1 < last) {
                    const auto* ahead = reinterpret_cast<const char*>(written->pages[static_cast<std::size_t>(p + 1)]);
                    for (std::uintptr_t line = 0; line < written->pageSize; line += 64) {
                        __builtin_prefetch(ahead + line);
                    }
                }
                // The page's entries, clipped to M's storage.
                const std::uintptr_t start = std::max(written->pages[static_cast<std::size_t>(p)], begin);
                const std::uintptr_t end = written->pages[static_cast<std::size_t>(p)] + written->pageSize;
                const auto from = static_cast<Eigen::Index>((start - begin + sizeof(double) - 1) / sizeof(double));
                const auto to = std::min(entries, static_cast<Eigen::Index>((end - begin) / sizeof(double)));
                if (from < to) {
                    check(from, to);
                }
            }
        },
        threads);
    return banded.load();
}

}  // namespace linalg
