// IEEE double arithmetic for the library's work, whatever the process's
// floating-point modes.
//
// A program linked with -ffast-math (or -Ofast) starts with flush-to-zero
// and denormals-are-zero set in the SSE control register (GCC's
// crtfastmath.o does it before main): subnormal results become 0, and
// subnormal inputs are read as 0.  The library's results would then
// depend on how its includer was linked.  IeeeArithmetic clears both modes
// on the calling thread for its lifetime and restores what was there;
// every entry point of the library that computes holds one, and so does
// every helper thread it starts.  Rounding stays as the program set it (to
// nearest unless it asked otherwise).  On x86-64, whose SSE control
// register holds these modes; elsewhere it does nothing.
#pragma once

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace linalg {

class IeeeArithmetic {
public:
#if defined(__SSE2__)
    IeeeArithmetic() : saved_(_mm_getcsr()) {
        if ((saved_ & modes) != 0) {
            _mm_setcsr(saved_ & ~modes);
        }
    }
    ~IeeeArithmetic() {
        if ((saved_ & modes) != 0) {
            _mm_setcsr(saved_);
        }
    }
#else
    IeeeArithmetic() = default;
#endif
    IeeeArithmetic(const IeeeArithmetic&) = delete;
    IeeeArithmetic& operator=(const IeeeArithmetic&) = delete;

private:
#if defined(__SSE2__)
    static constexpr unsigned flushToZero = 0x8000;       // MXCSR.FTZ
    static constexpr unsigned denormalsAreZero = 0x0040;  // MXCSR.DAZ
    static constexpr unsigned modes = flushToZero | denormalsAreZero;
    unsigned saved_;
#endif
};

}  // namespace linalg
