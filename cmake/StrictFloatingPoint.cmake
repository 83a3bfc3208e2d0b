# IEEE double arithmetic rounded operation by operation: no contraction of
# a*b+c into a fused multiply-add and no wider intermediates, whatever the
# build type, the target architecture (-march=native included) or the
# sanitizers in use.  For GCC and Clang:
#   -fno-fast-math     undoes a fast-math that a caller puts in CMAKE_CXX_FLAGS
#                      (target options come after those flags);
#   -ffp-contract=off  forbids fusing a multiply and an add (GCC's default for
#                      GNU C++ is "fast", which fuses wherever FMA exists);
#   -mno-avx           on x86, Eigen's packet kernels for the baseline's
#                      SSE2 registers whatever -march says: they call fused
#                      multiply-adds by name wherever the target has them,
#                      whatever -ffp-contract says (so a block's vector rows
#                      would be rounded otherwise than its scalar tail, and
#                      a product's bits would follow the thread count), and
#                      the register width sets how the dense route's
#                      products block their sums (AVX, AVX2, FMA and
#                      AVX-512 go with it; the sweeps' AVX2 build is chosen
#                      at run time, function by function);
#   SSE2 scalar maths  on 32-bit x86 (i386 to i686, or x86_64 with 4-byte
#                      pointers, as under -m32), instead of the x87's 80-bit
#                      registers.
# The code that relies on this also checks FLT_EVAL_METHOD == 0 at compile
# time, so a toolchain that still evaluates wider fails to build.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|x86_64|AMD64)$")
  set(ODE_X86_TARGET TRUE)
else()
  set(ODE_X86_TARGET FALSE)
endif()
if(ODE_X86_TARGET AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ODE_X87_TARGET TRUE)
else()
  set(ODE_X87_TARGET FALSE)
endif()
add_library(strict_floating_point INTERFACE)
target_compile_options(strict_floating_point INTERFACE
  $<${ODE_GCC_LIKE}:-fno-fast-math -ffp-contract=off>
  $<$<AND:${ODE_GCC_LIKE},$<BOOL:${ODE_X87_TARGET}>>:-msse2 -mfpmath=sse>
  $<$<AND:${ODE_GCC_LIKE},$<BOOL:${ODE_X86_TARGET}>>:-mno-avx>)
