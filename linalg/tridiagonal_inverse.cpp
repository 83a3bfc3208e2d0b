#include "tridiagonal_inverse.hpp"

#include "ieee_arithmetic.hpp"
#include "segment_sums.hpp"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

// Every operation of the sweeps is rounded to double on its own; a
// compiler that evaluates double expressions in a wider format cannot
// build this.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must not use wider intermediates");

namespace linalg {

namespace {

// Four doubles side by side: one AVX2 register, two SSE2 registers, or
// four scalars, as the target allows; the operations are lane by lane.
typedef double Lanes __attribute__((vector_size(32)));

constexpr int lanes = 4;
constexpr int blocks = 4;
constexpr Eigen::Index groupColumns = lanes * blocks;      // solved side by side
constexpr Eigen::Index segmentColumns = 4 * groupColumns;  // summed into one product buffer

// What the sweeps read, as plain arrays.
struct Factors {
    Eigen::Index n;
    const double* dl;
    const double* d;
    const double* du;
    const double* du2;
    const unsigned char* interchanged;  // n - 1 flags
};

// The entries of rows `row` of the identity's columns j ... j+15, as the
// four blocks of a group hold them: 1 where row is j + c, else 0.
__attribute__((always_inline)) inline void identityRow(Eigen::Index row, Eigen::Index j, Eigen::Index n,
                                                       Lanes (&into)[blocks]) {
    for (int q = 0; q < blocks; ++q) {
        into[q] = Lanes{};
    }
    const Eigen::Index c = row - j;
    if (c >= 0 && c < groupColumns && row < n) {
        into[c / lanes][c % lanes] = 1.0;
    }
}

// Columns j ... j+15 (those below n) of the inverse into X, and their
// share of X v added, lane by lane, into `share` (4 n doubles; column c's
// terms go to lane c % 4).  `scratch` holds 16 n doubles.  With Full, all
// 16 columns exist.
template <bool Full>
__attribute__((always_inline)) inline void solveGroup(const Factors& f, Eigen::Index j, double* X, const double* v,
                                                      Lanes* scratch, Lanes* share) {
    const Eigen::Index n = f.n;
    const Eigen::Index start = std::max<Eigen::Index>(j, 1) - 1;  // rows above stay zero in the forward sweep

    // Forward sweep, L y = P e_c for the 16 columns from row `start` on, as
    // TridiagonalLU::solveIdentityColumns does it: row i+1 begins as the
    // identity's entry (0 or 1) and takes off l times row i, after the two
    // rows are interchanged where step i interchanged them.  The row being
    // worked on stays in registers; each finished row goes to the scratch.
    Lanes current[blocks];
    identityRow(start, j, n, current);
    for (Eigen::Index i = start; i + 1 < n; ++i) {
        Lanes following[blocks];
        identityRow(i + 1, j, n, following);
        const double l = f.dl[i];
        Lanes* const done = scratch + i * blocks;
        if (f.interchanged[i] != 0) {
            for (int q = 0; q < blocks; ++q) {
                done[q] = following[q];
                current[q] = current[q] - l * following[q];
            }
        } else {
            for (int q = 0; q < blocks; ++q) {
                done[q] = current[q];
                current[q] = following[q] - l * current[q];
            }
        }
    }
    for (int q = 0; q < blocks; ++q) {
        scratch[(n - 1) * blocks + q] = current[q];
    }

    // Backward sweep, U x = y, from the last row up, each row written to
    // the 16 columns of X as soon as it is known, and its share of X v.
    double* columns[groupColumns];
    double weight[groupColumns];
    for (Eigen::Index c = 0; c < groupColumns; ++c) {
        const bool exists = Full || j + c < n;
        columns[c] = exists ? X + (j + c) * n : nullptr;
        weight[c] = exists ? v[j + c] : 0.0;
    }
    Lanes weights[blocks];
    std::memcpy(weights, weight, sizeof weights);
    Lanes next[blocks] = {};
    Lanes afterNext[blocks] = {};
    for (Eigen::Index i = n - 1; i >= 0; --i) {
        Lanes x[blocks];
        for (int q = 0; q < blocks; ++q) {
            const Lanes y = i >= start ? scratch[i * blocks + q] : Lanes{};
            Lanes numerator;
            if (i == n - 1) {
                numerator = y;
            } else if (i == n - 2) {
                numerator = y - f.du[i] * next[q];
            } else {
                numerator = y - f.du[i] * next[q] - f.du2[i] * afterNext[q];
            }
            x[q] = numerator / f.d[i];
            afterNext[q] = next[q];
            next[q] = x[q];
        }
        for (Eigen::Index c = 0; c < groupColumns; ++c) {
            if (Full || columns[c] != nullptr) {
                columns[c][i] = x[c / lanes][c % lanes];
            }
        }
        // Row i's terms of X v: the group's four blocks in order, lane by
        // lane, onto what the segment's earlier groups left.
        Lanes sum = share[i];
        for (int q = 0; q < blocks; ++q) {
            sum += x[q] * weights[q];
        }
        share[i] = sum;
    }
}

// One segment: its groups in order, their terms of X v added lane by lane
// in `lanesShare` (4 n doubles of the worker's), and then each row's four
// lanes pairwise into `share` (n doubles).
__attribute__((always_inline)) inline void solveSegmentBody(const Factors& f, Eigen::Index segment, double* X,
                                                            const double* v, Lanes* scratch, Lanes* lanesShare,
                                                            double* share) {
    const Eigen::Index begin = segment * segmentColumns;
    const Eigen::Index end = std::min(f.n, begin + segmentColumns);
    for (Eigen::Index i = 0; i < f.n; ++i) {
        lanesShare[i] = Lanes{};
    }
    for (Eigen::Index j = begin; j < end; j += groupColumns) {
        if (j + groupColumns <= f.n) {
            solveGroup<true>(f, j, X, v, scratch, lanesShare);
        } else {
            solveGroup<false>(f, j, X, v, scratch, lanesShare);
        }
    }
    for (Eigen::Index i = 0; i < f.n; ++i) {
        const Lanes sum = lanesShare[i];
        share[i] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    }
}

void solveSegmentPortable(const Factors& f, Eigen::Index segment, double* X, const double* v, Lanes* scratch,
                          Lanes* lanesShare, double* share) {
    solveSegmentBody(f, segment, X, v, scratch, lanesShare, share);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LINALG_HAVE_AVX2_BUILD 1
__attribute__((target("avx2"))) void solveSegmentAvx2(const Factors& f, Eigen::Index segment, double* X,
                                                      const double* v, Lanes* scratch, Lanes* lanesShare,
                                                      double* share) {
    solveSegmentBody(f, segment, X, v, scratch, lanesShare, share);
}
#endif

}  // namespace

bool canRun(SweepKernel kernel) {
    switch (kernel) {
    case SweepKernel::portable:
        return true;
    case SweepKernel::avx2:
#if defined(LINALG_HAVE_AVX2_BUILD)
        return __builtin_cpu_supports("avx2") != 0;
#else
        return false;
#endif
    }
    return false;
}

SweepKernel fastestSweepKernel() { return canRun(SweepKernel::avx2) ? SweepKernel::avx2 : SweepKernel::portable; }

Eigen::VectorXd fillInverseAndProduct(const TridiagonalLU& lu, const Eigen::VectorXd& v, Eigen::MatrixXd& X,
                                      unsigned threads, SweepKernel kernel) {
    const Eigen::Index n = lu.size();
    if (X.rows() != n || X.cols() != n || v.size() != n) {
        throw std::invalid_argument("fillInverseAndProduct: the factorisation is of order " + std::to_string(n) +
                                    ", but X is " + std::to_string(X.rows()) + " x " + std::to_string(X.cols()) +
                                    " and v has " + std::to_string(v.size()) + " entries");
    }
    if (n == 0) {
        return Eigen::VectorXd(0);
    }
    const IeeeArithmetic ieee;
    if (!canRun(kernel)) {
        kernel = SweepKernel::portable;
    }
    std::vector<unsigned char> interchanged(static_cast<std::size_t>(n - 1));
    for (Eigen::Index i = 0; i + 1 < n; ++i) {
        interchanged[static_cast<std::size_t>(i)] = lu.interchanged(i) ? 1 : 0;
    }
    const Factors factors{n, lu.dl.data(), lu.d.data(), lu.du.data(), lu.du2.data(), interchanged.data()};

    const Eigen::Index segments = (n + segmentColumns - 1) / segmentColumns;
    const unsigned workers =
        std::clamp<unsigned>(threads, 1, static_cast<unsigned>(std::min<Eigen::Index>(segments, 1024)));
    // Each worker's scratch (the forward sweep's 16 columns and the lanes of
    // its segment's share) and a segment buffer; left unwritten here, so that
    // each worker's first touch makes its own pages resident.  As many
    // workers as memory can be found for, like threads that cannot start: at
    // least one, or std::bad_alloc.  Two spare segment buffers where there
    // is room let a worker go on while an earlier segment is unfinished.
    const auto scratchLanes = static_cast<std::size_t>(n * (blocks + 1));
    std::vector<std::unique_ptr<Lanes[]>> scratch;
    scratch.reserve(workers);
    SegmentSums sums(n, segments, workers + 2);
    for (unsigned w = 0; w < workers; ++w) {
        std::unique_ptr<Lanes[]> mine(new (std::nothrow) Lanes[scratchLanes]);
        if (!mine || !sums.addBuffer()) {
            break;
        }
        scratch.push_back(std::move(mine));
    }
    if (scratch.empty()) {
        throw std::bad_alloc();
    }
    sums.addBuffer();
    sums.addBuffer();
    const auto working = static_cast<unsigned>(scratch.size());

    std::atomic<Eigen::Index> nextSegment{0};
    onWorkers(working, [&](unsigned worker) {
        Lanes* const forward = scratch[worker].get();
        Lanes* const lanesShare = forward + n * blocks;
        for (;;) {
            double* const buffer = sums.take();
            const Eigen::Index segment = nextSegment.fetch_add(1);
            if (segment >= segments) {
                sums.giveBack(buffer);
                break;
            }
#if defined(LINALG_HAVE_AVX2_BUILD)
            if (kernel == SweepKernel::avx2) {
                solveSegmentAvx2(factors, segment, X.data(), v.data(), forward, lanesShare, buffer);
            } else
#endif
            {
                solveSegmentPortable(factors, segment, X.data(), v.data(), forward, lanesShare, buffer);
            }
            sums.finish(segment, buffer);
        }
    });
    return std::move(sums.product());
}

}  // namespace linalg
