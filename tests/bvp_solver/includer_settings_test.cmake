# Compiles includer.cpp as a program built by hand would be, without
# CMake's linalg target: refused, with the message naming what to add or
# leave out, when Eigen's settings are missing or other than the
# library's, or when the compiler announces a mode that gives up IEEE
# arithmetic (linalg/eigen_settings.hpp lists them); accepted with the
# settings and the modes that change no result.
#
# Each compile below is a test of its own, "includer_settings: <case>",
# so that they run side by side: included by tests/CMakeLists.txt, this
# file registers them (with ODE_INCLUDER_SETTINGS_ARGUMENTS, the arguments
# below but CASE); each test runs it as
#   cmake -DCOMPILER=... -DCOMPILER_ID=GNU|Clang -DPROCESSOR=x86_64|... -DSOURCE=... -DINCLUDES="dir;dir"
#         -DCASE=<case> -P includer_settings_test.cmake
# A refused compile stops at its first error (-Wfatal-errors), the refusal
# at the top of the headers: the refusal is the same, and it comes without
# a parse of Eigen's headers.
set(ode_includer_settings_script ${CMAKE_CURRENT_LIST_FILE})
if(DEFINED ODE_INCLUDER_SETTINGS_ARGUMENTS)
  set(COMPILER_ID ${CMAKE_CXX_COMPILER_ID})
  set(PROCESSOR ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(includes)
foreach(dir IN LISTS INCLUDES)
  list(APPEND includes "-I${dir}")
endforeach()
set(settings -DEIGEN_MAX_ALIGN_BYTES=16 -DEIGEN_MALLOC_ALREADY_ALIGNED=0)

# compile(NAME EXPECT accepted|refused [MESSAGE text] FLAGS ...)
function(compile name)
  cmake_parse_arguments(ARG "" "EXPECT;MESSAGE" "FLAGS" ${ARGN})
  if(DEFINED ODE_INCLUDER_SETTINGS_ARGUMENTS)
    add_test(NAME "includer_settings: ${name}"
      COMMAND ${CMAKE_COMMAND} ${ODE_INCLUDER_SETTINGS_ARGUMENTS} "-DCASE=${name}" -P ${ode_includer_settings_script})
    set_tests_properties("includer_settings: ${name}" PROPERTIES LABELS program)
    return()
  elseif(NOT name STREQUAL CASE)
    return()
  endif()
  set(ODE_INCLUDER_SETTINGS_RAN TRUE PARENT_SCOPE)
  set(stop)
  if(ARG_EXPECT STREQUAL "refused")
    set(stop -Wfatal-errors)
  endif()
  execute_process(
    COMMAND ${COMPILER} -std=c++17 -fsyntax-only ${stop} ${includes} ${ARG_FLAGS} ${SOURCE}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(ok TRUE)
  if(ARG_EXPECT STREQUAL "accepted" AND NOT status EQUAL 0)
    set(ok FALSE)
  elseif(ARG_EXPECT STREQUAL "refused")
    string(FIND "${err}" "${ARG_MESSAGE}" at)
    if(status EQUAL 0 OR at EQUAL -1)
      set(ok FALSE)
    endif()
  endif()
  if(ok)
    message(STATUS "${name}: ${ARG_EXPECT}, as it should be")
  else()
    message(SEND_ERROR "${name}: expected ${ARG_EXPECT} ${ARG_MESSAGE}, got status ${status}:\n${err}")
  endif()
endfunction()

set(add "-DEIGEN_MAX_ALIGN_BYTES=16 -DEIGEN_MALLOC_ALREADY_ALIGNED=0")
compile("without the settings, at -O2" EXPECT refused MESSAGE "${add}" FLAGS -O2)
compile("without the settings, at -O2 -march=native" EXPECT refused MESSAGE "${add}" FLAGS -O2 -march=native)
compile("with only one of them" EXPECT refused MESSAGE "${add}" FLAGS -DEIGEN_MAX_ALIGN_BYTES=16)
compile("with other values" EXPECT refused MESSAGE "${add}"
  FLAGS -DEIGEN_MAX_ALIGN_BYTES=32 -DEIGEN_MALLOC_ALREADY_ALIGNED=0)
compile("with the settings, at -O2 -march=native" EXPECT accepted FLAGS ${settings} -O2 -march=native)

# The modes that both compilers announce.
compile("-ffast-math" EXPECT refused MESSAGE "-ffast-math" FLAGS ${settings} -O2 -ffast-math)
compile("-Ofast" EXPECT refused MESSAGE "-Ofast" FLAGS ${settings} -Ofast)
compile("-ffinite-math-only" EXPECT refused MESSAGE "-ffinite-math-only" FLAGS ${settings} -O2 -ffinite-math-only)
compile("-ffinite-math-only at -O3 -march=native" EXPECT refused MESSAGE "-ffinite-math-only"
  FLAGS ${settings} -O3 -march=native -ffinite-math-only)
compile("-fno-math-errno, -fno-trapping-math, -frounding-math" EXPECT accepted
  FLAGS ${settings} -O2 -fno-math-errno -fno-trapping-math -frounding-math)
compile("-O3 -march=native -ffp-contract=fast" EXPECT accepted FLAGS ${settings} -O3 -march=native -ffp-contract=fast)
if(COMPILER_ID STREQUAL "GNU")
  # What g++ announces besides.
  compile("-fassociative-math" EXPECT refused MESSAGE "-fassociative-math"
    FLAGS ${settings} -O2 -fassociative-math -fno-signed-zeros -fno-trapping-math)
  compile("-funsafe-math-optimizations" EXPECT refused MESSAGE "-funsafe-math-optimizations"
    FLAGS ${settings} -O2 -funsafe-math-optimizations)
  compile("-freciprocal-math" EXPECT refused MESSAGE "-freciprocal-math" FLAGS ${settings} -O2 -freciprocal-math)
  compile("-fno-signed-zeros" EXPECT refused MESSAGE "-fno-signed-zeros" FLAGS ${settings} -O2 -fno-signed-zeros)
  compile("-fsingle-precision-constant" EXPECT refused MESSAGE "-fsingle-precision-constant"
    FLAGS ${settings} -O2 -fsingle-precision-constant)
  compile("-ffast-math, then -fno-finite-math-only" EXPECT refused MESSAGE "-fassociative-math"
    FLAGS ${settings} -O2 -ffast-math -fno-finite-math-only)
  compile("-fexcess-precision=fast, -fcx-limited-range" EXPECT accepted
    FLAGS ${settings} -O2 -fexcess-precision=fast -fcx-limited-range)
  if(PROCESSOR MATCHES "^(x86_64|AMD64)$")
    compile("-mfpmath=387" EXPECT accepted FLAGS ${settings} -O2 -mfpmath=387)
  endif()
elseif(COMPILER_ID STREQUAL "Clang")
  # What clang++ announces besides; and what it does not announce.
  compile("-ffp-model=fast" EXPECT refused MESSAGE "-ffp-model=fast" FLAGS ${settings} -O2 -ffp-model=fast)
  compile("-fno-honor-nans -fno-honor-infinities" EXPECT refused MESSAGE "-fno-honor-nans -fno-honor-infinities"
    FLAGS ${settings} -O2 -fno-honor-nans -fno-honor-infinities)
  compile("-fassociative-math -freciprocal-math -fno-signed-zeros, unannounced" EXPECT accepted
    FLAGS ${settings} -O2 -fassociative-math -freciprocal-math -fno-signed-zeros -fno-trapping-math)
endif()

if(NOT DEFINED ODE_INCLUDER_SETTINGS_ARGUMENTS AND NOT ODE_INCLUDER_SETTINGS_RAN)
  message(SEND_ERROR "no compile of includer.cpp is named \"${CASE}\"")
endif()
