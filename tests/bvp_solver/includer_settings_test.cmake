# Compiles includer.cpp as a program built by hand would be, without
# CMake's linalg target: refused, with the message naming what to add,
# when Eigen's settings are missing or other than the library's, or when
# -ffast-math asks for arithmetic other than IEEE's; accepted with the
# settings.  Run as
#   cmake -DCOMPILER=... -DSOURCE=... -DINCLUDES="dir;dir" -P includer_settings_test.cmake
set(includes)
foreach(dir IN LISTS INCLUDES)
  list(APPEND includes "-I${dir}")
endforeach()
set(settings -DEIGEN_MAX_ALIGN_BYTES=16 -DEIGEN_MALLOC_ALREADY_ALIGNED=0)

# compile(NAME EXPECT accepted|refused [MESSAGE text] FLAGS ...)
function(compile name)
  cmake_parse_arguments(ARG "" "EXPECT;MESSAGE" "FLAGS" ${ARGN})
  execute_process(
    COMMAND ${COMPILER} -std=c++17 -fsyntax-only ${includes} ${ARG_FLAGS} ${SOURCE}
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
compile("with the settings and -ffast-math" EXPECT refused MESSAGE "-ffast-math" FLAGS ${settings} -O2 -ffast-math)
compile("with the settings and -Ofast" EXPECT refused MESSAGE "-Ofast" FLAGS ${settings} -Ofast)
compile("with the settings, at -O2 -march=native" EXPECT accepted FLAGS ${settings} -O2 -march=native)
