# IEEE double arithmetic rounded operation by operation: no contraction of
# a*b+c into a fused multiply-add and no wider intermediates, whatever the
# build type, the target architecture (-march=native included) or the
# sanitizers in use.
#   -fno-fast-math     undoes a fast-math that a caller puts in CMAKE_CXX_FLAGS
#                      (target options come after those flags);
#   -ffp-contract=off  forbids fusing a multiply and an add (GCC's default for
#                      GNU C++ is "fast", which fuses wherever FMA exists);
#   SSE2 scalar maths  on 32-bit x86, instead of x87 80-bit registers.
# The code that relies on this also checks FLT_EVAL_METHOD == 0 at compile
# time, so a toolchain that still evaluates wider fails to build.
add_library(strict_floating_point INTERFACE)
target_compile_options(strict_floating_point INTERFACE
  -fno-fast-math -ffp-contract=off
  $<$<STREQUAL:${CMAKE_SYSTEM_PROCESSOR},i686>:-msse2 -mfpmath=sse>)
