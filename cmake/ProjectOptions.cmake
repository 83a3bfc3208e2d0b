# Every option of the project, all under the ODE_ prefix (tests follow
# CTest's BUILD_TESTING), and the flags every target compiles with, attached
# through one interface target so that no global flag is needed.  Flags are
# given only to the compilers that take them: GCC and Clang.
option(ODE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ODE_NATIVE_ARCH "Compile for the building machine's processor (-march=native)" OFF)
option(ODE_BUILD_BENCHMARKS "Build the benchmarks under bench/ (needs Google Benchmark)" ON)
option(ODE_CCACHE "Compile through ccache where it is installed and can keep its cache" ON)

set(ODE_GCC_LIKE "$<CXX_COMPILER_ID:GNU,Clang,AppleClang>")

# Compiled through ccache where it is installed (unless another launcher is
# given), so that a second build tree, or a second clone on this machine,
# compiles what was compiled before only once: ccache compares the paths
# below the checkout (base_dir) as relative ones, and the debug
# information names them so (-fdebug-prefix-map), so that two clones'
# commands are the same; it compares a precompiled header by its
# contents (the sloppiness that its manual asks for them; clang++'s are
# each clone's own, tests/CMakeLists.txt says why); and it takes the
# headers a unit read from the compiler's list of them (depend mode), so
# that a unit it has not seen is compiled once, not preprocessed first.
# Where ccache
# cannot keep its cache (a cache folder this user may not write), which
# fails every compile, the build goes without it, as it does where ccache
# is missing.
set(ODE_CCACHE_USED FALSE)
if(ODE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(ODE_CCACHE_PROGRAM ccache)
  if(ODE_CCACHE_PROGRAM)
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_SLOPPINESS=pch_defines,time_macros
                 CCACHE_DEPEND=1 ${ODE_CCACHE_PROGRAM})
    # A unit compiled through it that it has not seen yet, so that it must
    # keep the result.
    set(probe ${PROJECT_BINARY_DIR}/CMakeFiles/ccache_probe)
    string(RANDOM LENGTH 24 unseen)
    file(WRITE ${probe}.cpp "// ${unseen}\nint main() { return 0; }\n")
    execute_process(COMMAND ${launcher} ${CMAKE_CXX_COMPILER} -c ${probe}.cpp -o ${probe}.o
      RESULT_VARIABLE status ERROR_VARIABLE reason ERROR_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0)
      set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
      set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
      set(ODE_CCACHE_USED TRUE)
    else()
      message(STATUS "ccache cannot compile here (${reason}): compiling without it")
    endif()
  endif()
endif()

# A test program whose own code only starts programs and reads files (one
# with the target property ODE_TEST_DRIVER: tests/CMakeLists.txt sets it on
# the program tests) is compiled without optimisation, in a fraction of
# the time: what it checks is in the programs it runs, built as they are
# delivered.  It goes without _FORTIFY_SOURCE, which needs optimisation.
set(ODE_TEST_DRIVER "$<BOOL:$<TARGET_PROPERTY:ODE_TEST_DRIVER>>")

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
    $<$<AND:${ODE_GCC_LIKE},$<NOT:$<CONFIG:Debug>>,$<NOT:${ODE_TEST_DRIVER}>>:-D_FORTIFY_SOURCE=2>)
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
  # The tests' own units (the targets with the property ODE_TEST, which
  # tests/CMakeLists.txt sets) go without AddressSanitizer's checks of
  # their stack frames, a large share of their compile: the heap
  # stays checked everywhere, the stack in the project's own code.
  target_compile_options(project_options INTERFACE
    "$<$<BOOL:$<TARGET_PROPERTY:ODE_TEST>>:-fno-sanitize-address-use-after-scope;$<IF:$<CXX_COMPILER_ID:GNU>,--param=asan-stack=0,SHELL:-mllvm -asan-stack=0>>")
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

if(ODE_CCACHE_USED)
  target_compile_options(project_options INTERFACE $<${ODE_GCC_LIKE}:-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.>)
endif()
target_compile_options(project_options INTERFACE $<$<AND:${ODE_GCC_LIKE},${ODE_TEST_DRIVER}>:-O0>)

if(ODE_NATIVE_ARCH)
  target_compile_options(project_options INTERFACE $<${ODE_GCC_LIKE}:-march=native>)
endif()
