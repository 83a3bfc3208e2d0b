# Every option of the project, all under the ODE_ prefix (tests follow
# CTest's BUILD_TESTING), and the flags every target compiles with, attached
# through one interface target so that no global flag is needed.  Flags are
# given only to the compilers that take them: GCC and Clang.
option(ODE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ODE_NATIVE_ARCH "Compile for the building machine's processor (-march=native)" OFF)
option(ODE_BUILD_BENCHMARKS "Build the benchmarks under bench/ (needs Google Benchmark)" ON)

set(ODE_GCC_LIKE "$<CXX_COMPILER_ID:GNU,Clang,AppleClang>")

add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_17)
target_compile_options(project_options INTERFACE
  $<${ODE_GCC_LIKE}:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
                    -Wold-style-cast -Wnon-virtual-dtor -Wnull-dereference -Wdouble-promotion
                    -Wformat=2 -Wimplicit-fallthrough -Wcast-align -Woverloaded-virtual>
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wduplicated-branches -Wlogical-op -Wuseless-cast>)
# Hardened as Debian builds its packages (dpkg-buildflags): stack
# protection, checked string and memory functions where the build
# optimises, and a read-only relocation table bound at start.
if(NOT ODE_SANITIZE)
  target_compile_options(project_options INTERFACE
    $<${ODE_GCC_LIKE}:-fstack-protector-strong>
    $<$<AND:${ODE_GCC_LIKE},$<NOT:$<CONFIG:Debug>>>:-D_FORTIFY_SOURCE=2>)
  target_link_options(project_options INTERFACE $<${ODE_GCC_LIKE}:LINKER:-z,relro,-z,now>)
endif()
if(ODE_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$")
    message(FATAL_ERROR "ODE_SANITIZE needs GCC or Clang, not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  target_compile_options(project_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
    # GCC 12 reports false "maybe uninitialized" values inside its own AVX
    # intrinsics once the sanitizers instrument Eigen's kernels.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()
# Eigen's internal assertions (and assert()) live whatever the build type:
# this target undoes the build type's -DNDEBUG (target options follow the
# build type's flags).  linalg (where Eigen's factorisation, products and
# blocks run) and bvp_solver are built with it, as are what compiles the
# Jacobi class exactly as the program does (the convergence study, the
# class's tests) and the kernels' tests, which must see a wrong size
# refused; a plain user of `jacobi` or `linalg` does not get it in its own
# translation units.
add_library(eigen_assertions INTERFACE)
target_compile_options(eigen_assertions INTERFACE -UNDEBUG)

if(ODE_NATIVE_ARCH)
  target_compile_options(project_options INTERFACE $<${ODE_GCC_LIKE}:-march=native>)
endif()
