// What every translation unit that uses linalg must be compiled with,
// checked at compile time.
//
// Eigen objects cross the library's interface, and how Eigen allocates and
// aligns their storage follows the compiler's flags (plain malloc for 16
// bytes by default, its own aligned blocks for 32 or 64 under -mavx or
// -mavx512f).  liblinalg.a is built with storage assumed aligned to 16
// bytes only and always allocated as Eigen's own aligned blocks, which any
// translation unit frees alike; a unit compiled otherwise would free the
// library's blocks with plain free(), and the reverse, corrupting the heap.
// The linalg target publishes the two definitions; a program built by hand
// must give them itself.  (Where Eigen's headers came first, they have put
// in their own values, which are checked as well.)
//
// The library computes in IEEE double arithmetic and holds to it whatever
// the process's floating-point modes (ieee_arithmetic.hpp), and it makes
// every decision that rests on that arithmetic (a zero pivot, a solution
// that is not finite) in its own sources.  A unit that includes its headers
// is still refused when its compiler announces a mode under which results
// or comparisons are no longer IEEE's: code compiled so may assume that
// no value is infinite or NaN, reorder sums, replace a division by a
// multiplication with the reciprocal or take -0 for +0, and that code is
// the includer's own, the inline code of these headers and of Eigen, and,
// where the includer instantiates one of the Eigen kernels that the
// library's dense route uses, the copy of it that the linker may keep for
// both (C++'s one-definition rule).  The modes, and the macros by which
// g++ 12 and clang++ 14 announce them:
//   -ffast-math, -Ofast, clang's -ffp-model=fast    __FAST_MATH__
//   -ffinite-math-only, clang's -fno-honor-nans
//     with -fno-honor-infinities                    __FINITE_MATH_ONLY__ 1
//   -fassociative-math, -funsafe-math-optimizations __ASSOCIATIVE_MATH__ (g++)
//   -freciprocal-math                               __RECIPROCAL_MATH__ (g++)
//   -fno-signed-zeros                               __NO_SIGNED_ZEROS__ (g++)
//   -fsingle-precision-constant, or any other mode
//     that g++ counts as giving up IEEE 754         __GCC_IEC_559 0 (g++)
// clang++ announces -fassociative-math, -freciprocal-math and
// -fno-signed-zeros by no macro, so they cannot be refused here; the Jacobi
// class and the headers it includes do no arithmetic (they copy numbers,
// call the library and report), so under them the class's results stay the
// same.
// Accepted, since they change no result:
//   -fno-math-errno     the math functions leave errno alone; their results
//                       are the same;
//   -fno-trapping-math  the compiler may assume no floating-point trap is
//                       enabled (none is), clang's default;
//   -frounding-math     the compiler may not assume rounding to nearest
//                       when it folds constants; it only folds less;
//   -mfpmath=387, -fexcess-precision=fast
//                       the includer's own arithmetic in the x87's wider
//                       registers; the library's sources are built for
//                       SSE2 whatever the includer chooses;
//   -fcx-limited-range  complex arithmetic only, which neither side does.
#pragma once

#if !defined(EIGEN_MAX_ALIGN_BYTES) || !defined(EIGEN_MALLOC_ALREADY_ALIGNED)
#error "compile with -DEIGEN_MAX_ALIGN_BYTES=16 -DEIGEN_MALLOC_ALREADY_ALIGNED=0, as liblinalg.a was built"
#elif EIGEN_MAX_ALIGN_BYTES != 16 || EIGEN_MALLOC_ALREADY_ALIGNED != 0
#error "compile with -DEIGEN_MAX_ALIGN_BYTES=16 -DEIGEN_MALLOC_ALREADY_ALIGNED=0 exactly, as liblinalg.a was built"
#endif
#if defined(__FAST_MATH__)
#error "linalg needs IEEE arithmetic: compile without -ffast-math, -Ofast and -ffp-model=fast"
#elif defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "linalg needs infinities and NaN: compile without -ffinite-math-only, -fno-honor-nans -fno-honor-infinities"
#elif defined(__ASSOCIATIVE_MATH__)
#error "linalg needs sums as written: compile without -fassociative-math and -funsafe-math-optimizations"
#elif defined(__RECIPROCAL_MATH__)
#error "linalg needs IEEE division: compile without -freciprocal-math"
#elif defined(__NO_SIGNED_ZEROS__)
#error "linalg needs signed zeros: compile without -fno-signed-zeros"
#elif defined(__GCC_IEC_559) && __GCC_IEC_559 == 0
#error "linalg needs IEEE arithmetic: compile without -fsingle-precision-constant or other non-IEEE options"
#endif
