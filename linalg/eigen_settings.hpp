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
// the process's rounding modes (ieee_arithmetic.hpp), but code compiled in
// the includer with -ffast-math (or -Ofast) may assume that no result is
// ever infinite or NaN, which is how a singular system is recognised.
#pragma once

#if !defined(EIGEN_MAX_ALIGN_BYTES) || !defined(EIGEN_MALLOC_ALREADY_ALIGNED)
#error "compile with -DEIGEN_MAX_ALIGN_BYTES=16 -DEIGEN_MALLOC_ALREADY_ALIGNED=0, as liblinalg.a was built"
#elif EIGEN_MAX_ALIGN_BYTES != 16 || EIGEN_MALLOC_ALREADY_ALIGNED != 0
#error "compile with -DEIGEN_MAX_ALIGN_BYTES=16 -DEIGEN_MALLOC_ALREADY_ALIGNED=0 exactly, as liblinalg.a was built"
#endif
#if defined(__FAST_MATH__)
#error "linalg and the Jacobi class compute in IEEE double arithmetic: compile without -ffast-math and -Ofast"
#endif
