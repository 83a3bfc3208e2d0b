// The full inverse of a tridiagonal matrix and its product with a vector,
// formed in one pass from the matrix's TridiagonalLU.
//
// The columns of the inverse are solved 16 at a time, side by side in SIMD
// registers (4 vectors of 4 doubles), by the same forward and backward
// sweeps as TridiagonalLU::solveIdentityColumn and with exactly its
// arithmetic: each operation is the same IEEE double operation, in the
// same order, with a true division and no fused multiply-add (the file is
// compiled with strict floating point).  So every column comes out the
// same to the bit as when solved alone, whatever the processor's vector
// width and whatever the thread count.
//
// While a group's 16 columns are still in registers, their share of
// X v is added up; the shares of 64 columns (a segment) are summed in a
// buffer of the segment's own, and the segments' sums added into the
// product in segment order.  The order of every addition is fixed by the
// columns alone, so the product too is the same to the bit whatever the
// thread count.
//
// Two builds of the sweeps: for processors with AVX2 and a portable one
// (SSE2, which every x86-64 has; plain C++ elsewhere), chosen at run time.
#pragma once

#include "eigen_settings.hpp"
#include "parallel.hpp"
#include "tridiagonal_lu.hpp"

#include <Eigen/Core>

namespace linalg {

enum class SweepKernel {
    portable,  // any processor
    avx2,      // x86-64 with AVX2
};

// Whether this processor can run the kernel.
bool canRun(SweepKernel kernel);

// The fastest kernel this processor can run.
SweepKernel fastestSweepKernel();

// On entry X is an n x n matrix (n = lu.size(), any contents) and v has n
// entries; on exit X is the inverse of the factorised matrix, and the
// result is X v, formed on up to `threads` threads.  An X or v of another
// size raises std::invalid_argument naming the sizes, and nothing is
// written.  The factorisation must have no zero pivot.  Each worker takes
// scratch of 20 n doubles (the forward sweep's 16 columns and the 4 lanes
// of its share of the product) and a buffer of n doubles for a segment in
// flight, claimed before any thread starts: as many workers as there is
// scratch for, like threads that cannot start (fewer workers, never a
// failure), and std::bad_alloc only when there is none even for one.
Eigen::VectorXd fillInverseAndProduct(const TridiagonalLU& lu, const Eigen::VectorXd& v, Eigen::MatrixXd& X,
                                      unsigned threads, SweepKernel kernel = fastestSweepKernel());

}  // namespace linalg
